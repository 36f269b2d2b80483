// Builders for crafted PNG and ZIP bytes used by the cartridge tests: every
// field can be set independently, so each test breaks exactly one rule.
#ifndef ZUL_TESTS_CARTRIDGE_FIXTURES_H_
#define ZUL_TESTS_CARTRIDGE_FIXTURES_H_

#include <zlib.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace zul::cartridge::fixtures {

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline uint32_t crc(const std::string& data, uint32_t start = 0) {
  return static_cast<uint32_t>(
      crc32(start, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// ---- PNG ----

inline const std::string kSignature{"\x89PNG\r\n\x1a\n", 8};

struct Chunk {
  Chunk(std::string t, std::string d) : type(std::move(t)), data(std::move(d)) {}
  std::string type;
  std::string data;
  std::optional<uint32_t> crc;     // default: the correct CRC
  std::optional<uint32_t> length;  // default: data.size()
};

inline std::string chunkBytes(const Chunk& c) {
  return be32(c.length.value_or(static_cast<uint32_t>(c.data.size()))) + c.type + c.data +
         be32(c.crc.value_or(crc(c.type + c.data)));
}

inline std::string pngBytes(const std::vector<Chunk>& chunks) {
  std::string out = kSignature;
  for (const Chunk& c : chunks) out += chunkBytes(c);
  return out;
}

inline std::string ihdr(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 2,
                        uint8_t compression = 0, uint8_t filter = 0, uint8_t interlace = 0) {
  return be32(width) + be32(height) +
         std::string{static_cast<char>(depth), static_cast<char>(colour), static_cast<char>(compression),
                     static_cast<char>(filter), static_cast<char>(interlace)};
}

// height filtered scanlines of width * channels noisy bytes, filter type 0.
inline std::string scanlines(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed = 1) {
  std::string out;
  uint32_t x = seed;
  for (uint32_t y = 0; y < height; y++) {
    out.push_back('\0');
    for (uint32_t i = 0; i < width * channels; i++) {
      x = x * 1103515245u + 12345u;
      out.push_back(static_cast<char>(x >> 16));
    }
  }
  return out;
}

inline std::string deflateWith(const std::string& raw, int windowBits, int level = Z_DEFAULT_COMPRESSION) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(raw.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::string zlibStream(const std::string& raw) { return deflateWith(raw, MAX_WBITS); }
inline std::string rawDeflate(const std::string& raw) { return deflateWith(raw, -MAX_WBITS); }

// A small valid cover: IHDR, IDAT, IEND (RGB unless colour is 6).
inline std::vector<Chunk> coverChunks(uint32_t width = 3, uint32_t height = 2, uint8_t colour = 2) {
  const uint32_t channels = colour == 6 ? 4 : 3;
  return {{"IHDR", ihdr(width, height, 8, colour)},
          {"IDAT", zlibStream(scanlines(width, height, channels))},
          {"IEND", ""}};
}

// The cover chunks with a zuLT chunk carrying payload before IEND.
inline std::vector<Chunk> cartridgeChunks(const std::string& payload = "PK-payload") {
  std::vector<Chunk> chunks = coverChunks();
  chunks.insert(chunks.end() - 1, Chunk{"zuLT", payload});
  return chunks;
}

// ---- ZIP ----

inline void putLE16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
inline void putLE32(std::string& out, uint32_t v) {
  putLE16(out, static_cast<uint16_t>(v));
  putLE16(out, static_cast<uint16_t>(v >> 16));
}

// The fields that local headers and central records share.
struct ZipFields {
  uint16_t version = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0x0021;
  uint32_t crc = 0;
  uint32_t csize = 0;
  uint32_t usize = 0;
};

struct ZipEntry {
  std::string name;
  std::string stored;  // the bytes after the local header
  ZipFields central;
  ZipFields local;
  std::optional<std::string> localName;  // default: name
  uint16_t madeBy = 0x0314;
  uint32_t external = 0x81A40000;
  uint16_t disk = 0;
  std::string centralExtra, centralComment, localExtra;
  std::optional<uint32_t> offset;  // central's local offset; default: where the record is
};

inline ZipEntry zipEntry(const std::string& name, const std::string& data, uint16_t method = 0) {
  ZipEntry e;
  e.name = name;
  e.stored = method == 8 ? rawDeflate(data) : data;
  e.central.method = method;
  e.central.crc = crc(data);
  e.central.csize = static_cast<uint32_t>(e.stored.size());
  e.central.usize = static_cast<uint32_t>(data.size());
  e.local = e.central;
  return e;
}

struct ZipArchive {
  std::vector<ZipEntry> entries;
  std::vector<size_t> order;  // physical order of the local records; default: entry order
  std::string gap;            // bytes between the last data and the central directory
  uint16_t disk = 0, cdDisk = 0;
  std::optional<uint16_t> onDisk, total;
  std::optional<uint32_t> cdSize, cdOffset;
  std::string comment;

  std::string bytes() const {
    std::vector<size_t> physical = order;
    if (physical.empty()) {
      physical.resize(entries.size());
      std::iota(physical.begin(), physical.end(), 0);
    }
    std::string out;
    std::vector<uint32_t> offsets(entries.size());
    for (size_t i : physical) {
      const ZipEntry& e = entries[i];
      offsets[i] = static_cast<uint32_t>(out.size());
      const std::string name = e.localName.value_or(e.name);
      putLE32(out, 0x04034B50);
      putFields(out, e.local);
      putLE16(out, static_cast<uint16_t>(name.size()));
      putLE16(out, static_cast<uint16_t>(e.localExtra.size()));
      out += name + e.localExtra + e.stored;
    }
    out += gap;
    const auto centralAt = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); i++) {
      const ZipEntry& e = entries[i];
      putLE32(out, 0x02014B50);
      putLE16(out, e.madeBy);
      putFields(out, e.central);
      putLE16(out, static_cast<uint16_t>(e.name.size()));
      putLE16(out, static_cast<uint16_t>(e.centralExtra.size()));
      putLE16(out, static_cast<uint16_t>(e.centralComment.size()));
      putLE16(out, e.disk);
      putLE16(out, 0);
      putLE32(out, e.external);
      putLE32(out, e.offset.value_or(offsets[i]));
      out += e.name + e.centralExtra + e.centralComment;
    }
    const auto centralSize = static_cast<uint32_t>(out.size() - centralAt);
    const auto n = static_cast<uint16_t>(entries.size());
    putLE32(out, 0x06054B50);
    putLE16(out, disk);
    putLE16(out, cdDisk);
    putLE16(out, onDisk.value_or(total.value_or(n)));
    putLE16(out, total.value_or(n));
    putLE32(out, cdSize.value_or(centralSize));
    putLE32(out, cdOffset.value_or(centralAt));
    putLE16(out, static_cast<uint16_t>(comment.size()));
    return out + comment;
  }

 private:
  static void putFields(std::string& out, const ZipFields& f) {
    putLE16(out, f.version);
    putLE16(out, f.flags);
    putLE16(out, f.method);
    putLE16(out, f.time);
    putLE16(out, f.date);
    putLE32(out, f.crc);
    putLE32(out, f.csize);
    putLE32(out, f.usize);
  }
};

}  // namespace zul::cartridge::fixtures

#endif  // ZUL_TESTS_CARTRIDGE_FIXTURES_H_
