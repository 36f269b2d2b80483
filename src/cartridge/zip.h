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

// One file of a payload as ScanZIP leaves it.
struct Entry {
  std::string_view name;    // a resource path: a view into the payload
  bool deflated = false;    // stored with kMethodDeflate
  std::string_view stored;  // a stored file's content: a view into the payload
  std::string expanded;     // a deflated file's content, when kept
  std::string sha256;       // hex SHA-256 of the content, when asked for

  // The content: empty for a deflated file that was not kept.
  std::string_view content() const { return deflated ? std::string_view(expanded) : stored; }
};

struct ScanOptions {
  // Whether to compute each file's SHA-256 while its content passes by.
  bool hash = false;
  // The deflated files whose content is kept; null keeps every one. The
  // others are expanded through a small window and checked, then dropped.
  bool (*keep)(std::string_view name) = nullptr;
};

// Checks a payload exactly as ParseZIP does and answers its files in the
// same order, without copying any part of the payload. The result holds
// views into payload, which must outlive it.
Result<std::vector<Entry>> ScanZIP(std::string_view payload, const ScanOptions& options);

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
