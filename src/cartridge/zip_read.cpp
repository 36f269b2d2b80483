// Reading a payload: the central directory, then every local record in
// physical order, expanded and checked.
#include <fmt/format.h>

#include <algorithm>

#include "cartridge/error.h"
#include "cartridge/inflate.h"
#include "cartridge/zip_format.h"
#include "platform/digest.h"
#include "platform/quote.h"

namespace zul::cartridge {
namespace {

platform::Error fail(std::string_view code, std::string detail) {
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

// Inflates raw Deflate data that must expand to exactly size bytes and end
// exactly at the end of compressed.
Result<std::string> inflateEntry(std::string_view compressed, uint32_t size, const std::string& name) {
  std::string data(size_t{size} + 1, '\0');
  Inflater inflater(Inflater::Format::kRaw, compressed);
  // One byte more than declared shows an overlong stream; decompression
  // errors surface through the size and consumption checks.
  const size_t got = inflater.Read(reinterpret_cast<uint8_t*>(data.data()), data.size());
  if (got != size) return Fail(invalid("expanded size mismatch for " + platform::quote(name)));
  if (!inflater.AtCleanEnd() || inflater.unconsumed() != 0) {
    return Fail(invalid("incomplete deflate consumption for " + platform::quote(name)));
  }
  data.resize(got);
  return data;
}

Status expandEntry(centralEntry& e, std::string_view compressed, uint64_t& total) {
  if (e.uncompressed_size > kMaxFileBytes || total + e.uncompressed_size > kMaxExpandedBytes) {
    return Fail(fail(kLimitExceeded, "expanded content limit exceeded"));
  }
  if (e.method == kMethodDeflate) {
    ZUL_ASSIGN_OR_RETURN(e.file.data, inflateEntry(compressed, e.uncompressed_size, e.file.name));
  } else {
    e.file.data.assign(compressed);
  }
  total += e.file.data.size();
  if (e.file.data.size() != e.uncompressed_size || platform::Crc32(e.file.data) != e.crc32) {
    return Fail(invalid("size or CRC mismatch for " + platform::quote(e.file.name)));
  }
  return {};
}

// Checks the local header of e at its offset (which must be expected) and
// expands its data. Returns the position after the data.
Result<size_t> readLocal(std::string_view payload, centralEntry& e, size_t expected, uint64_t& total) {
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
  ZUL_RETURN_IF_ERROR(expandEntry(e, payload.substr(dataAt, e.compressed_size), total));
  return dataAt + e.compressed_size;
}

}  // namespace

std::string File::String() const { return fmt::format("{} ({} bytes)", name, data.size()); }

Result<std::vector<File>> ParseZIP(std::string_view payload) {
  ZUL_ASSIGN_OR_RETURN(centralDirectory dir, parseCentral(payload));
  ZUL_RETURN_IF_ERROR(checkNames(dir.entries));
  std::vector<centralEntry>& entries = dir.entries;
  std::sort(entries.begin(), entries.end(),
            [](const centralEntry& a, const centralEntry& b) { return a.local_offset < b.local_offset; });
  size_t expected = 0;
  uint64_t total = 0;
  for (centralEntry& e : entries) {
    ZUL_ASSIGN_OR_RETURN(expected, readLocal(payload, e, expected, total));
  }
  if (expected != dir.offset) return Fail(invalid("gap before central directory"));
  std::vector<File> files;
  files.reserve(entries.size());
  for (centralEntry& e : entries) files.push_back(std::move(e.file));
  return files;
}

}  // namespace zul::cartridge
