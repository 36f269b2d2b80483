// The payload: a ZIP archive restricted to a small, fully determined subset
// of the format, so that every reader sees the same files and nothing can
// hide in the archive.
//
// Layout: for each file its local header and its stored or Deflate data,
// contiguous from offset zero; then the central directory, one record per
// file; then the 22-byte end-of-central-directory record, with no comment.
// No directories, extra fields, comments, data descriptors, multi-disk or
// ZIP64 records; local and central headers agree field by field. Every name
// satisfies ValidatePath, and no name is a directory of another.
#ifndef ZUL_CARTRIDGE_ZIP_H_
#define ZUL_CARTRIDGE_ZIP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::cartridge {

inline constexpr size_t kMaxEntries = 512;
// The largest file, uncompressed (8 MiB).
inline constexpr uint64_t kMaxFileBytes = 8388608;
// The largest total of all files, uncompressed (32 MiB).
inline constexpr uint64_t kMaxExpandedBytes = 33554432;
// Compression methods.
inline constexpr int kMethodStore = 0;
inline constexpr int kMethodDeflate = 8;

// One file of a payload.
struct File {
  std::string name;  // a resource path
  std::string data;  // the uncompressed content

  // "<name> (<n> bytes)"
  std::string String() const;
};

// Reads a payload into its files, in the order of their local headers
// (ascending offset), each with its uncompressed data. The first problem
// found fails the whole payload with a cartridge Error, op "zip".
Result<std::vector<File>> ParseZIP(std::string_view payload);

// Writes files, in the given order, as a payload with method kMethodStore or
// kMethodDeflate (raw Deflate at the default level, applied to every file).
// Failures are cartridge Errors, op "zip".
Result<std::string> BuildZIP(const std::vector<File>& files, int method);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_ZIP_H_
