// Internal: ZIP record layouts, the central directory reader and the name
// set shared by the payload reader and writer.
#ifndef ZUL_CARTRIDGE_ZIP_FORMAT_H_
#define ZUL_CARTRIDGE_ZIP_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cartridge/zip.h"
#include "platform/result.h"

namespace zul::cartridge {

inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kCentralSignature = 0x02014B50;
inline constexpr uint32_t kEOCDSignature = 0x06054B50;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEOCDSize = 22;
inline constexpr uint16_t kFlagUTF8 = 0x0800;
inline constexpr uint32_t kZIP64Marker = 0xFFFFFFFF;

// One central directory record. The file's content is filled in later.
struct centralEntry {
  Entry file;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t version_needed = 0;
  uint16_t mod_time = 0;
  uint16_t mod_date = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_offset = 0;
};

struct centralDirectory {
  std::vector<centralEntry> entries;  // in central directory order
  uint32_t offset = 0;                // where the central directory starts
};

// Reads and checks the EOCD and every central record.
Result<centralDirectory> parseCentral(std::string_view payload);

// Names seen so far, for the duplicate and file/directory checks.
class nameSet {
 public:
  enum class clash { kNone, kDuplicate, kCollision };
  // Records name; reports whether it repeats an earlier name or is a
  // directory of an earlier one (or has one as a directory). For a
  // collision, *other is the earlier name.
  clash add(std::string_view name, std::string* other);

 private:
  std::unordered_set<std::string> names_;
  // Every proper directory prefix of a name seen ("a" and "a/b" for
  // "a/b/c"), mapped to the first name that has it.
  std::unordered_map<std::string, std::string> dirs_;
};

inline uint16_t readLE16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t readLE32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline void appendLE16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}

inline void appendLE32(std::string& out, uint32_t v) {
  appendLE16(out, static_cast<uint16_t>(v));
  appendLE16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_ZIP_FORMAT_H_
