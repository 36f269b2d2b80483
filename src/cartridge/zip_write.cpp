// Writing a payload.
#include <fmt/format.h>
#include <zlib.h>

#include "cartridge/error.h"
#include "cartridge/path.h"
#include "cartridge/zip_format.h"
#include "platform/digest.h"
#include "platform/quote.h"

namespace zul::cartridge {
namespace {

constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix host, version 2.0
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kDate1980 = 0x0021;             // 1980-01-01, time 00:00
constexpr uint32_t kRegularFile0644 = 0x81A40000;  // Unix mode in the upper half
constexpr size_t kMaxManifestBytes = 16384;
constexpr size_t kMaxSignatureBytes = 1024;

// Every failure from this file carries the ZIP operation tag, so a caller of BuildZIP sees a
// single origin for all of them.
platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpZIP, std::move(detail));
}

// Checks every name before any byte is written. Each path must pass ValidatePath and appear only
// once, and nameSet must report no file/directory collision; on a collision it writes the other
// name into other. Size limits apply only when manifest.json or signature.sig is present, so a set
// without them passes.
Status validateFileSet(const std::vector<File>& files) {
  nameSet names;
  std::string other;
  for (const File& f : files) {
    if (Status ok = ValidatePath(f.name); !ok) {
      return Fail(fail(kInvalidPath, platform::quote(f.name) + ": " + ok.error().message()));
    }
    switch (names.add(f.name, &other)) {
      case nameSet::clash::kDuplicate:
        return Fail(fail(kInvalidPath, "duplicate path " + platform::quote(f.name)));
      case nameSet::clash::kCollision:
        return Fail(fail(kInvalidPath, "file/directory collision between " + platform::quote(f.name) +
                                           " and " + platform::quote(other)));
      case nameSet::clash::kNone:
        break;
    }
    // The limits include both ends: 1 to 16384 bytes, so an empty manifest is refused just as an
    // oversized one is.
    if (f.name == "manifest.json" && (f.data.empty() || f.data.size() > kMaxManifestBytes)) {
      return Fail(fail(kLimitExceeded, "manifest size outside 1..16384 bytes"));
    }
    if (f.name == "signature.sig" && (f.data.empty() || f.data.size() > kMaxSignatureBytes)) {
      return Fail(fail(kLimitExceeded, "signature size outside 1..1024 bytes"));
    }
  }
  return {};
}

// Raw Deflate (no zlib header) at the default level.
Result<std::string> deflateRaw(std::string_view data) {
  z_stream s{};
  // Negative window bits ask zlib for a raw Deflate stream with no header or trailer, the form
  // stored in ZIP entries; 8 is the memory level.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail(fail(kInvalidZIP, "cannot start compressor"));
  }
  // Files are at most 8 MiB, well within the range of uLong and uInt.
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  // out was sized with deflateBound for the whole input, so a single Z_FINISH call is expected to
  // take all of it and return Z_STREAM_END; any other result is a failure.
  const int ret = deflate(&s, Z_FINISH);
  // The buffer is cut to the bytes actually produced, and deflateEnd runs before the result is
  // checked, so the stream is released on both paths.
  out.resize(s.total_out);
  deflateEnd(&s);
  if (ret != Z_STREAM_END) return Fail(fail(kInvalidZIP, "compression failed"));
  return out;
}

// The fields that the local header and the central record share, from
// version needed to the uncompressed size.
void appendCommon(std::string& out, uint16_t method, uint32_t crc, uint32_t compressed, uint32_t size) {
  // Both records call this between their own leading fields and the name length, so the field
  // order here must suit both layouts.
  appendLE16(out, kVersionNeeded);
  appendLE16(out, 0);  // flags
  appendLE16(out, method);
  // A fixed time and date mean the stored timestamp never depends on when the archive is built.
  appendLE16(out, 0);  // modification time
  appendLE16(out, kDate1980);
  appendLE32(out, crc);
  appendLE32(out, compressed);
  appendLE32(out, size);
}

}  // namespace

// Builds the archive in one pass. Each entry's local header and data go into out while its central
// record collects in central; central and the end record are then appended. The method and the
// entry count are checked, and every name is validated, before any entry is written.
Result<std::string> BuildZIP(const std::vector<File>& files, int method) {
  if (method != kMethodStore && method != kMethodDeflate) {
    return Fail(fail(kInvalidZIP, fmt::format("unsupported compression method {}", method)));
  }
  if (files.empty() || files.size() > kMaxEntries) {
    return Fail(fail(kLimitExceeded, "entry count outside 1..512"));
  }
  ZUL_RETURN_IF_ERROR(validateFileSet(files));

  std::string out;
  std::string central;
  uint64_t total = 0;
  for (const File& f : files) {
    // The running total is kept in 64 bits and checked as each file is added. A single file over
    // kMaxFileBytes fails even when the total is still within its limit.
    total += f.data.size();
    if (f.data.size() > kMaxFileBytes || total > kMaxExpandedBytes) {
      return Fail(fail(kLimitExceeded, "expanded content limit exceeded"));
    }
    std::string compressed;
    if (method == kMethodDeflate) {
      // With store, compressed stays empty and stored views the original data instead.
      ZUL_ASSIGN_OR_RETURN(compressed, deflateRaw(f.data));
    }
    const std::string_view stored = method == kMethodDeflate ? std::string_view(compressed) : f.data;
    // The CRC is always taken over the uncompressed bytes, for both methods.
    const uint32_t crc = platform::Crc32(f.data);
    // The offset is taken before this entry's header is appended, so it points at that header's
    // first byte. E.g. a first entry "a.txt" stored with 95 bytes takes 30 + 5 + 95 bytes, so the
    // second entry's offset is 130.
    const auto offset = static_cast<uint32_t>(out.size());
    const auto nameLen = static_cast<uint16_t>(f.name.size());
    const auto method16 = static_cast<uint16_t>(method);
    const auto compressedSize = static_cast<uint32_t>(stored.size());
    const auto size = static_cast<uint32_t>(f.data.size());

    appendLE32(out, kLocalSignature);
    appendCommon(out, method16, crc, compressedSize, size);
    appendLE16(out, nameLen);
    appendLE16(out, 0);  // extra field length
    out.append(f.name);
    out.append(stored);

    appendLE32(central, kCentralSignature);
    appendLE16(central, kVersionMadeBy);
    appendCommon(central, method16, crc, compressedSize, size);
    appendLE16(central, nameLen);
    appendLE16(central, 0);  // extra field length
    appendLE16(central, 0);  // comment length
    appendLE16(central, 0);  // disk number start
    appendLE16(central, 0);  // internal attributes
    // External attributes carry the Unix mode in their upper 16 bits, as a Unix-host
    // version-made-by implies.
    appendLE32(central, kRegularFile0644);
    appendLE32(central, offset);
    central.append(f.name);
  }
  // The central directory starts right after the last entry's data; the end record stores this
  // offset together with central's size.
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out.append(central);
  appendLE32(out, kEOCDSignature);
  appendLE16(out, 0);  // number of this disk
  appendLE16(out, 0);  // disk of the central directory
  // The count is written twice, once as entries on this disk and once as total entries; the two
  // are equal in a single-disk archive.
  appendLE16(out, static_cast<uint16_t>(files.size()));
  appendLE16(out, static_cast<uint16_t>(files.size()));
  appendLE32(out, static_cast<uint32_t>(central.size()));
  appendLE32(out, centralOffset);
  appendLE16(out, 0);  // comment length
  return out;
}

}  // namespace zul::cartridge
