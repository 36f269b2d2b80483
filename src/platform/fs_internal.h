// What the file-system seam's own files share: the fault injector's hook,
// resolution beneath a directory and the temporary-file writers. Nothing
// outside src/platform/fs*.cpp includes this.
#ifndef ZUL_PLATFORM_FS_INTERNAL_H_
#define ZUL_PLATFORM_FS_INTERNAL_H_

#include <sys/types.h>

#include <string>
#include <vector>
#include <string_view>

#include "platform/fs.h"

namespace zul::platform::fs_detail {

// The injector's answer for op on shown (0: go ahead).
int injected(std::string_view op, const std::string& shown);

// Fails with the injected errno, or with errno when rc says the call failed.
#define ZUL_FS_INJECT(op, shown)                                     \
  do {                                                               \
    if (const int zul_fault_ = injected(op, shown); zul_fault_ != 0) \
      return Fail(PathFailure(op, shown, zul_fault_));               \
  } while (0)

// A name inside a Directory: relative, without empty, "." or ".." elements.
bool plainName(std::string_view name);

// Opens name beneath dirfd, following no link on the way or at the end:
// openat2 with RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, or, on kernels without
// it, a walk that opens each directory with O_NOFOLLOW. -1 with errno set
// on failure.
int openBeneath(int dirfd, const std::string& name, int flags, mode_t mode);

// Flushes a directory's entries to stable storage. File systems that cannot
// flush a directory answer EINVAL, which is not a failure.
Status syncDirFd(int fd, const std::string& shown);

// A newly created temporary prefix<n> in dirfd.
struct TempName {
  std::string name;
  std::string shown;
  Fd fd;
};

// Removes a temporary name on every path out of a writer.
struct TempCleanup {
  int dirfd;
  TempName* t;
  ~TempCleanup();
};

// A new temporary prefix<n> in dirfd holding what source produces, flushed
// and closed. Where the file system allows it the file is written
// anonymously and named only once complete, so a writer killed while
// writing leaves nothing; a failure of source or of a write leaves nothing
// either.
Result<TempName> writeTemp(int dirfd, const std::string& dir_shown, std::string_view prefix,
                           const ByteSource& source, mode_t mode);

// Opens the directory just made as name in dirfd (AT_FDCWD: the working
// directory) and gives it exactly mode whatever the umask took away, never
// through a link swapped in since. When the umask left the owner unable to
// open it, the mode is set through an O_PATH handle first.
Result<Fd> openMadeDir(int dirfd, const std::string& name, mode_t mode, const std::string& shown);

// The directory part of a path ("." when there is none, "/" for the root).
std::string dirPart(const std::string& path);

// The names in the directory dirfd, without "." and ".."; a fresh open of
// "." reads them, so dirfd's own offset is left alone.
Result<std::vector<std::string>> namesIn(int dirfd, const std::string& shown);

}  // namespace zul::platform::fs_detail

#endif  // ZUL_PLATFORM_FS_INTERNAL_H_
