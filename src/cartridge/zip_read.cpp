// Reading a payload: the central directory, then every local record in
// physical order, expanded and checked.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "cartridge/error.h"
#include "cartridge/inflate.h"
#include "cartridge/zip_format.h"
#include "platform/digest.h"
#include "platform/quote.h"

namespace zul::cartridge {
namespace {

platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpZIP, std::move(detail));
}

platform::Error invalid(std::string detail) { return fail(kInvalidZIP, std::move(detail)); }

Status checkNames(const std::vector<centralEntry>& entries) {
  nameSet names;
  std::string other;
  for (const centralEntry& e : entries) {
    switch (names.add(e.file.name, &other)) {
      case nameSet::clash::kDuplicate:
        return Fail(fail(kInvalidPath, "duplicate path " + platform::quote(e.file.name)));
      case nameSet::clash::kCollision:
        return Fail(fail(kInvalidPath, "file/directory collision"));
      case nameSet::clash::kNone:
        break;
    }
  }
  return {};
}

// Deflated files that are not kept pass through a window of this size.
constexpr size_t kWindowBytes = 32768;

// What the content of one file adds up to as it passes by.
struct contentCheck {
  uint32_t crc = 0;
  std::optional<platform::Sha256Stream> sha;

  void add(std::string_view piece) {
    crc = platform::Crc32(piece, crc);
    if (sha) sha->Update(piece);
  }
};

// Inflates raw Deflate data that must expand to exactly size bytes and end
// exactly at the end of compressed, into e.file.expanded when kept, else
// through a window; each piece goes to check. Returns the expanded size.
Result<size_t> inflateEntry(std::string_view compressed, centralEntry& e, bool kept, contentCheck& check) {
  Inflater inflater(Inflater::Format::kRaw, compressed);
  // One byte more than declared shows an overlong stream; decompression
  // errors surface through the size and consumption checks.
  const size_t want = size_t{e.uncompressed_size} + 1;
  size_t got = 0;
  if (kept) {
    std::string& data = e.file.expanded;
    data.resize(want);
    got = inflater.Read(reinterpret_cast<uint8_t*>(data.data()), want);
    data.resize(got);
    check.add(data);
  } else {
    uint8_t window[kWindowBytes];
    while (got < want) {
      const size_t ask = std::min(sizeof window, want - got);
      const size_t n = inflater.Read(window, ask);
      check.add(std::string_view(reinterpret_cast<const char*>(window), n));
      got += n;
      if (n < ask) break;
    }
  }
  if (got != e.uncompressed_size) return Fail(invalid("expanded size mismatch for " + platform::quote(e.file.name)));
  if (!inflater.AtCleanEnd() || inflater.unconsumed() != 0) {
    return Fail(invalid("incomplete deflate consumption for " + platform::quote(e.file.name)));
  }
  return got;
}

Status expandEntry(centralEntry& e, std::string_view compressed, uint64_t& total, const ScanOptions& options) {
  if (e.uncompressed_size > kMaxFileBytes || total + e.uncompressed_size > kMaxExpandedBytes) {
    return Fail(fail(kLimitExceeded, "expanded content limit exceeded"));
  }
  contentCheck check;
  if (options.hash) check.sha.emplace();
  size_t size = compressed.size();
  if (e.method == kMethodDeflate) {
    const bool kept = options.keep == nullptr || options.keep(e.file.name);
    ZUL_ASSIGN_OR_RETURN(size, inflateEntry(compressed, e, kept, check));
  } else {
    e.file.stored = compressed;
    check.add(compressed);
  }
  total += size;
  if (size != e.uncompressed_size || check.crc != e.crc32) {
    return Fail(invalid("size or CRC mismatch for " + platform::quote(e.file.name)));
  }
  if (check.sha) e.file.sha256 = check.sha->FinishHex();
  return {};
}

// Checks the local header of e at its offset (which must be expected) and
// expands its data. Returns the position after the data.
Result<size_t> readLocal(std::string_view payload, centralEntry& e, size_t expected, uint64_t& total,
                         const ScanOptions& options) {
  const size_t at = e.local_offset;
  if (at != expected || payload.size() - at < kLocalHeaderSize ||
      readLE32(payload.data() + at) != kLocalSignature) {
    return Fail(invalid("local records are not contiguous from offset zero"));
  }
  const char* p = payload.data() + at;
  if (readLE16(p + 4) != e.version_needed || readLE16(p + 6) != e.flags || readLE16(p + 8) != e.method ||
      readLE16(p + 10) != e.mod_time || readLE16(p + 12) != e.mod_date || readLE32(p + 14) != e.crc32 ||
      readLE32(p + 18) != e.compressed_size || readLE32(p + 22) != e.uncompressed_size) {
    return Fail(invalid("local and central headers disagree for " + platform::quote(e.file.name)));
  }
  const uint16_t nameLen = readLE16(p + 26);
  const uint16_t extraLen = readLE16(p + 28);
  const size_t nameAt = at + kLocalHeaderSize;
  if (extraLen != 0 || payload.size() - nameAt < nameLen || payload.substr(nameAt, nameLen) != e.file.name) {
    return Fail(invalid("invalid local name or extra field"));
  }
  const size_t dataAt = nameAt + nameLen;
  if (payload.size() - dataAt < e.compressed_size) return Fail(invalid("compressed data exceeds payload"));
  ZUL_RETURN_IF_ERROR(expandEntry(e, payload.substr(dataAt, e.compressed_size), total, options));
  return dataAt + e.compressed_size;
}

}  // namespace

std::string File::String() const { return fmt::format("{} ({} bytes)", name, data.size()); }

Result<std::vector<Entry>> ScanZIP(std::string_view payload, const ScanOptions& options) {
  ZUL_ASSIGN_OR_RETURN(centralDirectory dir, parseCentral(payload));
  ZUL_RETURN_IF_ERROR(checkNames(dir.entries));
  std::vector<centralEntry>& entries = dir.entries;
  std::sort(entries.begin(), entries.end(),
            [](const centralEntry& a, const centralEntry& b) { return a.local_offset < b.local_offset; });
  size_t expected = 0;
  uint64_t total = 0;
  for (centralEntry& e : entries) {
    ZUL_ASSIGN_OR_RETURN(expected, readLocal(payload, e, expected, total, options));
  }
  if (expected != dir.offset) return Fail(invalid("gap before central directory"));
  std::vector<Entry> files;
  files.reserve(entries.size());
  for (centralEntry& e : entries) files.push_back(std::move(e.file));
  return files;
}

Result<std::vector<File>> ParseZIP(std::string_view payload) {
  ZUL_ASSIGN_OR_RETURN(std::vector<Entry> entries, ScanZIP(payload, ScanOptions{}));
  std::vector<File> files;
  files.reserve(entries.size());
  for (Entry& e : entries) {
    files.push_back({std::string(e.name), e.deflated ? std::move(e.expanded) : std::string(e.stored)});
  }
  return files;
}

}  // namespace zul::cartridge
