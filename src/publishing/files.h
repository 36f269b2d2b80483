// The files of a hosting directory. Everything inside the output directory
// is reached through directory descriptors and opened without following
// links, so a link put in place of a directory or file is refused rather than
// written through; reads refuse anything but a regular file and never block
// on a FIFO.
#ifndef ZUL_PUBLISHING_FILES_H_
#define ZUL_PUBLISHING_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace zul::publishing {

// An open directory, closed on destruction. path() is what messages show.
class Dir {
 public:
  Dir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Dir();
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The shown path of a name inside this directory.
  std::string Join(std::string_view name) const;

 private:
  int fd_;
  std::string path_;
};

// Opens the directory the user named; links in that path are followed, as
// they are the user's own.
Result<Dir> openDir(const std::string& path);
// Makes path and its missing parents (mode 0755) and opens it.
Result<Dir> makeDirs(const std::string& path);
// The directory name inside parent, never through a link; with create, it
// is made (mode 0755) when missing.
Result<Dir> openChild(const Dir& parent, const std::string& name, bool create);

// The first max_bytes bytes of the regular file name in dir at most.
Result<std::string> readAtMost(const Dir& dir, const std::string& name, int64_t max_bytes);
// The whole regular file; more than limit bytes fails with
// "file exceeds <limit> bytes".
Result<std::string> readLimitedFile(const Dir& dir, const std::string& name, int64_t limit);

// Makes name hold bytes without ever replacing other bytes: an existing
// file with the same bytes is success, one with other bytes is refused.
// The bytes are written to a ".zul-object-" temporary, flushed, and linked
// to name; the link fails rather than replace a file that appeared in the
// meantime, and a read-back catches a different one. The temporary is
// removed on every path. The new name is durable once the caller has
// flushed dir with syncDir (one flush serves many objects).
Status writeImmutable(const Dir& dir, const std::string& name, std::string_view bytes);

// Flushes the directory's entries to stable storage.
Status syncDir(const Dir& dir);

// Replaces name with bytes in one rename of a flushed ".zul-index-"
// temporary: readers see the old file or the new one, never a mix. On
// failure the temporary is removed and the old file stays.
Status writeAtomic(const Dir& dir, const std::string& name, std::string_view bytes);

}  // namespace zul::publishing

#endif  // ZUL_PUBLISHING_FILES_H_
