// The writes and reads of a hosting directory, on the file-system seam:
// everything inside the output directory is reached beneath a
// platform::Directory and opened without following links, so a link put in
// place of a directory or file is refused rather than written through; reads
// refuse anything but a regular file and never block on a FIFO.
#ifndef ZUL_PUBLISHING_FILES_H_
#define ZUL_PUBLISHING_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"

namespace zul::publishing {

// Served files and directories must be readable by the web server.
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kDirMode = 0755;

// The whole regular file name in dir; more than limit bytes fails with
// "file exceeds <limit> bytes".
Result<std::string> readLimitedFile(const platform::Directory& dir, const std::string& name, int64_t limit);

// Makes name hold bytes without ever replacing other bytes
// (Directory::CreateOrMatch): an existing file with the same bytes is
// success, one with other bytes is refused, and so is one with other bytes
// that a concurrent writer linked in first.
Status writeImmutable(const platform::Directory& dir, const std::string& name, std::string_view bytes);

// Replaces name with bytes in one rename of a flushed ".zul-index-"
// temporary: readers see the old file or the new one, never a mix. On
// failure the temporary is removed and the old file stays.
Status writeAtomic(const platform::Directory& dir, const std::string& name, std::string_view bytes);

}  // namespace zul::publishing

#endif  // ZUL_PUBLISHING_FILES_H_
