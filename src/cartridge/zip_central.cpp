// The end-of-central-directory record and the central directory.
#include <fmt/format.h>

#include <algorithm>

#include "cartridge/error.h"
#include "cartridge/path.h"
#include "cartridge/zip_format.h"
#include "platform/quote.h"

namespace zul::cartridge {
namespace {

// Every failure from this file carries the ZIP op together with the given code.
platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpZIP, std::move(detail));
}

platform::Error invalid(std::string detail) { return fail(kInvalidZIP, std::move(detail)); }

// Records that declare a higher version needed are refused.
constexpr uint16_t kMaxVersionNeeded = 20;
// The directory bit of the external attributes, tested whatever host made the record.
constexpr uint32_t kAttrDirectory = 0x10;
// Compared with the high byte of "version made by".
constexpr uint8_t kHostUnix = 3;
// Unix records keep their file mode in the upper 16 bits of the external attributes; these bits
// hold the file type.
constexpr uint32_t kUnixTypeMask = 0xF000;
constexpr uint32_t kUnixRegular = 0x8000;

struct eocd {
  uint32_t total;
  uint32_t size;
  uint32_t offset;
};

// The EOCD must be exactly the last 22 bytes, because no comment is allowed, so there is no
// backward search. It must describe a single disk and 1 to kMaxEntries records, and the central
// directory must end exactly where the EOCD begins.
Result<eocd> parseEOCD(std::string_view payload) {
  if (payload.size() < kEOCDSize || readLE32(payload.data() + payload.size() - kEOCDSize) != kEOCDSignature) {
    return Fail(invalid("missing classic EOCD"));
  }
  const size_t at = payload.size() - kEOCDSize;
  const char* p = payload.data() + at;
  const uint16_t disk = readLE16(p + 4);
  const uint16_t centralDisk = readLE16(p + 6);
  const uint16_t onDisk = readLE16(p + 8);
  const uint16_t total = readLE16(p + 10);
  const uint32_t size = readLE32(p + 12);
  const uint32_t offset = readLE32(p + 16);
  const uint16_t comment = readLE16(p + 20);
  // The sum is taken in 64 bits so it cannot wrap; for example, in a 1000-byte payload the EOCD is
  // at 978, so offset 900 needs size 78.
  if (disk != 0 || centralDisk != 0 || onDisk != total || total < 1 || total > kMaxEntries || comment != 0 ||
      uint64_t{offset} + size != at) {
    return Fail(invalid("incoherent EOCD"));
  }
  return eocd{total, size, offset};
}

// For example, made-by 0x031E with mode 0x81A4 is a regular Unix file and passes, while mode
// 0x41ED has type 0x4000 and fails. Non-Unix hosts are judged by the directory bit alone.
bool regularFile(uint16_t madeBy, uint32_t external) {
  if ((external & kAttrDirectory) != 0) return false;
  const uint32_t mode = external >> 16;
  return (madeBy >> 8) != kHostUnix || mode == 0 || (mode & kUnixTypeMask) == kUnixRegular;
}

// Reads the central record at pos (which lies before end, the EOCD) and
// advances pos past it.
Result<centralEntry> parseRecord(std::string_view payload, size_t& pos, size_t end) {
  // The caller keeps pos below end, so end - pos cannot underflow; this checks that the fixed
  // 46-byte part fits.
  if (end - pos < kCentralHeaderSize || readLE32(payload.data() + pos) != kCentralSignature) {
    return Fail(invalid("invalid central record"));
  }
  const char* p = payload.data() + pos;
  const uint16_t nameLen = readLE16(p + 28);
  const uint16_t extraLen = readLE16(p + 30);
  const uint16_t commentLen = readLE16(p + 32);
  // The three variable lengths are summed in size_t and must fit before the EOCD; only then are
  // any fields read.
  if (end - pos - kCentralHeaderSize < size_t{nameLen} + extraLen + commentLen) {
    return Fail(invalid("truncated central record"));
  }
  centralEntry e;
  const uint16_t madeBy = readLE16(p + 4);
  e.version_needed = readLE16(p + 6);
  e.flags = readLE16(p + 8);
  e.method = readLE16(p + 10);
  e.mod_time = readLE16(p + 12);
  e.mod_date = readLE16(p + 14);
  e.crc32 = readLE32(p + 16);
  e.compressed_size = readLE32(p + 20);
  e.uncompressed_size = readLE32(p + 24);
  const uint16_t diskStart = readLE16(p + 34);
  const uint32_t external = readLE32(p + 38);
  e.local_offset = readLE32(p + 42);
  // Only the UTF-8 flag may be set, only store or deflate may be used, there may be no extra
  // field, comment or second disk, and no ZIP64 marker may appear in the sizes or the offset.
  if (e.version_needed < 1 || e.version_needed > kMaxVersionNeeded || (e.flags & ~kFlagUTF8) != 0 ||
      (e.method != kMethodStore && e.method != kMethodDeflate) || extraLen != 0 || commentLen != 0 ||
      diskStart != 0 || e.compressed_size == kZIP64Marker || e.uncompressed_size == kZIP64Marker ||
      e.local_offset == kZIP64Marker) {
    return Fail(invalid("central record outside the v1 profile"));
  }
  if (e.method == kMethodStore && e.compressed_size != e.uncompressed_size) {
    return Fail(invalid("stored entry has unequal sizes"));
  }
  if (!regularFile(madeBy, external)) return Fail(invalid("directory or non-regular entry"));
  // A view into payload, which must outlive the entry.
  e.file.name = payload.substr(pos + kCentralHeaderSize, nameLen);
  e.file.deflated = e.method == kMethodDeflate;
  if (Status ok = ValidatePath(e.file.name); !ok) {
    return Fail(fail(kInvalidPath, platform::quote(e.file.name) + ": " + ok.error().message()));
  }
  // Only the header and the name are skipped, since the extra and comment lengths are zero by now.
  pos += kCentralHeaderSize + nameLen;
  return e;
}

}  // namespace

Result<centralDirectory> parseCentral(std::string_view payload) {
  ZUL_ASSIGN_OR_RETURN(const eocd end, parseEOCD(payload));
  const size_t limit = payload.size() - kEOCDSize;
  centralDirectory dir;
  dir.offset = end.offset;
  std::unordered_set<uint32_t> offsets;
  // Each record must fit before limit, so the walk either stops exactly at the EOCD or fails. A
  // directory of size 0 reads no records and fails the count check, because total is at least 1.
  for (size_t pos = end.offset; pos < limit;) {
    ZUL_ASSIGN_OR_RETURN(centralEntry e, parseRecord(payload, pos, limit));
    // Two records pointing at the same local header are refused.
    if (!offsets.insert(e.local_offset).second) return Fail(invalid("duplicate local offset"));
    dir.entries.push_back(std::move(e));
  }
  if (dir.entries.size() != end.total)
    return Fail(invalid("EOCD record count differs from central directory"));
  return dir;
}

// After "a/b", adding "a" finds dirs_["a"] and reports "a/b"; adding "a/b/c" finds "a/b" in
// names_. other must not be null when a collision is possible.
nameSet::clash nameSet::add(std::string_view view, std::string* other) {
  const std::string name(view);
  if (names_.count(name) != 0) return clash::kDuplicate;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string dir = name.substr(0, slash);
    if (names_.count(dir) != 0) {
      *other = dir;
      return clash::kCollision;
    }
  }
  if (auto it = dirs_.find(name); it != dirs_.end()) {
    *other = it->second;
    return clash::kCollision;
  }
  // A name is recorded only when there is no clash; emplace keeps the first name that owns a
  // directory prefix.
  names_.insert(name);
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    dirs_.emplace(name.substr(0, slash), name);
  }
  return clash::kNone;
}

}  // namespace zul::cartridge
