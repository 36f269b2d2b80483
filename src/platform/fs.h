// The file-system seam: every file operation of zul goes through the
// functions and the Directory handle here, so the rules for a hostile file
// system live in one place:
//   - reads open with O_NONBLOCK (a FIFO or device never blocks), check the
//     opened descriptor with fstat (regular files only) and read within the
//     caller's bound through one read sized from st_size;
//   - names inside a Directory are resolved beneath it without following
//     links (openat2 RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, else an O_NOFOLLOW
//     walk);
//   - new files appear whole or not at all; removing a file that is already
//     gone is done;
//   - readers that keep nothing may map a file instead (file_view.h).
// Tests inject faults with SetFaultInjector.
#ifndef ZUL_PLATFORM_FS_H_
#define ZUL_PLATFORM_FS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::platform {

// An operating-system failure on a path: "open /x: no such file or directory".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string message() const override;
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int error_number() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// A file that is not a regular file where one is required (a FIFO, device,
// socket or directory): "open /x: not a regular file".
class NotRegularError : public ErrorNode {
 public:
  explicit NotRegularError(std::string path) : path_(std::move(path)) {}
  std::string message() const override { return "open " + path_ + ": not a regular file"; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes a PathError from errno.
Error PathFailure(std::string op, std::string path, int err);
// True when err's chain holds a PathError for a missing file.
bool IsNotExist(const Error& err);
// True when err's chain holds a PathError for an existing file.
bool IsExist(const Error& err);
// True when err's chain holds a NotRegularError.
bool IsNotRegular(const Error& err);

// Fault injection for tests: before each operation the injector is asked
// with the operation ("open", "read", "write", "sync", "rename", "link",
// "remove", "mkdir") and the path shown in errors; a non-zero answer fails
// the operation with that errno. An empty function (the default) injects
// nothing.
using FaultInjector = std::function<int(std::string_view op, const std::string& path)>;
void SetFaultInjector(FaultInjector injector);
// The injector's answer for op on shown (0: go ahead), for the seam's other
// files (file_view.cpp).
int InjectedFault(std::string_view op, const std::string& shown);

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the close error.
  Status Close(const std::string& shown);

 private:
  int fd_ = -1;
};

// How a file is opened for reading.
struct ReadRules {
  // False: a link as the last name is refused (O_NOFOLLOW).
  bool follow_links = true;
  // When set, the opened file must be this device and inode (as a prior
  // lstat saw it), so that a file swapped in between is not read.
  const struct stat* same_as = nullptr;
};

// A regular file opened for reading, with what fstat said of it.
struct OpenedFile {
  Fd fd;
  struct stat st {};
};

// Opens name relative to dirfd (AT_FDCWD: the working directory) with
// O_RDONLY|O_NONBLOCK|O_CLOEXEC, plus O_NOFOLLOW when links are not allowed,
// and checks the descriptor: anything but a regular file is a
// NotRegularError; another file than rules.same_as is a PathError
// ("open", ESTALE). shown is the path named in errors.
Result<OpenedFile> OpenRegular(int dirfd, const std::string& name, const std::string& shown,
                               const ReadRules& rules = {});

// Reads an opened file from its start: at most max_bytes, through one read
// of min(st_size + 1, max_bytes) bytes (looping only on short reads). Seeing
// st_size + 1 bytes means the file grew while it was read, which fails with
// "<shown> changed while it was read".
Result<std::string> ReadOpened(const OpenedFile& file, const std::string& shown, int64_t max_bytes);

// What lstat says of path (a link is not followed): PathError "lstat".
Result<struct stat> Lstat(const std::string& path);

// Reads the first max_bytes bytes of path at most; a longer file is not an
// error. Open and read errors are PathErrors; a special file is a
// NotRegularError.
Result<std::string> ReadAtMost(const std::string& path, int64_t max_bytes, const ReadRules& rules = {});

// Reads at most limit bytes; a longer file (by its size or by what the read
// saw) fails with "<path> exceeds <limit> bytes". Other errors as ReadAtMost.
Result<std::string> ReadBoundedFile(const std::string& path, int64_t limit, const ReadRules& rules = {});

// Writes all of data to fd.
Status WriteAll(int fd, const std::string& shown, std::string_view data);

// Content too large to gather first is handed to its file piece by piece:
// a source calls the sink with each piece in order (the sink writes it at
// once) and returns the sink's first failure, or its own.
using ByteSink = std::function<Status(std::string_view piece)>;
using ByteSource = std::function<Status(const ByteSink& sink)>;

// Creates name in dirfd with bytes, never replacing an existing file (an
// existing name is a PathError with EEXIST): an anonymous file (O_TMPFILE)
// is written, flushed and linked in, so a process killed meanwhile leaves
// nothing behind; where the file system has no anonymous files a temporary
// temp_prefix<n> is written and hard-linked instead, and removed on every
// path the process lives through. The directory is flushed afterwards.
Status CreateNewFile(int dirfd, const std::string& name, const std::string& shown, std::string_view bytes,
                     mode_t mode, std::string_view temp_prefix);

// CreateNewFile in the directory of path (links in path are followed).
Status CreateNewFileAt(const std::string& path, std::string_view bytes, mode_t mode,
                       std::string_view temp_prefix);

// Removes path and everything beneath it without following any link below
// it (a link is removed, never what it points to); a path already gone is
// done.
Status RemoveTree(const std::string& path);

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  struct stat st {};  // as lstat sees it
};

// A directory under which names ("a/b/c", never absolute, never "..") are
// resolved without following links and without leaving it. Every operation
// reports paths as path()/name.
class Directory {
 public:
  // Opens path (links in path itself are followed: the caller chose it).
  static Result<Directory> Open(const std::string& path);
  // Makes path and its missing parents, each new one with exactly mode
  // whatever the umask, and opens it. Links in path are followed, as for
  // Open; an existing non-directory fails with ENOTDIR.
  static Result<Directory> Create(const std::string& path, mode_t mode);
  // Makes the one new directory path (its parent must exist; an existing
  // name fails with EEXIST) with exactly mode and opens it without
  // following a link.
  static Result<Directory> MakeNew(const std::string& path, mode_t mode);
  // Makes a fresh owner-only directory named prefix followed by six random
  // characters and opens it.
  static Result<Directory> MakeUnique(const std::string& prefix);
  // A handle on a duplicate of fd (the caller keeps its own). With an empty
  // shown, errors name the files beneath by their names alone.
  static Result<Directory> FromFd(int fd, std::string shown);

  Directory(Directory&&) = default;
  Directory& operator=(Directory&&) = default;

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  std::string Show(std::string_view name) const;

  // fstat of the directory itself.
  Result<struct stat> Stat() const;
  // The entry name without following a link.
  Result<struct stat> Lstat(const std::string& name) const;
  // Opens the directory name beneath this one.
  Result<Directory> Sub(const std::string& name) const;
  // Opens, creating with exactly mode where missing, each directory along
  // name; check (when set) is called on every one of them (existing or new)
  // and its failure stops the walk.
  using DirCheck = std::function<Status(const struct stat& st, const std::string& shown)>;
  Result<Directory> MakeDirs(const std::string& name, const DirCheck& check, mode_t mode = 0700) const;

  // A regular file beneath, opened without following links; with same_as,
  // it must be that device and inode (PathError "open", ESTALE otherwise).
  Result<OpenedFile> OpenRead(const std::string& name, const struct stat* same_as = nullptr) const;
  // OpenRead, then at most limit bytes ("<path> exceeds <limit> bytes").
  Result<std::string> ReadBounded(const std::string& name, int64_t limit) const;
  // OpenRead, then the first max_bytes bytes at most.
  Result<std::string> ReadPrefix(const std::string& name, int64_t max_bytes) const;

  // Replaces name atomically: a temporary temp_prefix<n> beside it is
  // given mode, written, flushed and renamed over name, then the directory
  // is flushed. On failure name is unchanged and no temporary is left.
  Status WriteAtomic(const std::string& name, std::string_view bytes, mode_t mode,
                     std::string_view temp_prefix = ".zul-write-") const;
  // WriteAtomic of what source produces, written as it comes, so that the
  // content never stands whole in memory. A failure of source or of a write
  // leaves name unchanged and no temporary.
  Status WriteAtomicFrom(const std::string& name, const ByteSource& source, mode_t mode,
                         std::string_view temp_prefix = ".zul-write-") const;
  // CreateNewFile beneath this directory.
  Status CreateNew(const std::string& name, std::string_view bytes, mode_t mode,
                   std::string_view temp_prefix) const;
  // Creates name exclusively (never through a link, never replacing a file)
  // with exactly mode and writes bytes, without flushing: for files in a
  // directory that the caller removes whole if anything fails. A failed
  // write removes the file again.
  Status WriteNew(const std::string& name, std::string_view bytes, mode_t mode) const;
  // Makes the directory name with exactly mode; an existing name fails
  // with EEXIST.
  Status MakeDir(const std::string& name, mode_t mode) const;

  // What CreateOrMatch found at a name.
  enum class Match {
    kCreated,    // nothing was there; name now holds the bytes
    kSame,       // a file with exactly the bytes was there
    kDifferent,  // a file with other bytes was there
    kAppeared,   // another writer put other bytes there while we created
  };
  // Makes name hold bytes without ever replacing a file: an existing file
  // is read (one byte more than bytes, so a longer file differs) and
  // compared; a missing one is created (CreateNew). Only read and create
  // failures are errors; other bytes are an answer, for the caller to word.
  Result<Match> CreateOrMatch(const std::string& name, std::string_view bytes, mode_t mode,
                              std::string_view temp_prefix) const;
  // Removes the file name; one already gone is done.
  Status Remove(const std::string& name) const;
  // Removes the empty directory name; one already gone is done.
  Status RemoveEmptyDirectory(const std::string& name) const;
  // Renames from to to (both beneath this directory), replacing to.
  Status Rename(const std::string& from, const std::string& to) const;
  // The entries of the directory name ("" for this one), by name in
  // ascending byte order, without "." and "..".
  Result<std::vector<DirEntry>> List(const std::string& name) const;
  // Opens name for reading and writing, creating it with mode 0600, never
  // through a link; it must be a regular file.
  Result<Fd> OpenForLock(const std::string& name) const;

 private:
  Directory(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // The directory holding name's last element, and that element.
  Result<std::pair<Fd, std::string>> parentOf(const std::string& name) const;
  Status unlink(const std::string& name, int flags) const;

  Fd fd_;
  std::string path_;
};

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_FS_H_
