// Whole directories on the seam: made new for an output, written into once,
// and removed with everything in them when the output fails.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_internal.h"

namespace zul::platform {

using namespace fs_detail;

namespace {

// Every directory opened with these flags refuses a link in the directory's place.
constexpr int kDirOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper trees than a cartridge's paths allow are not ours to remove.
constexpr int kMaxDepth = 256;

}  // namespace

// readdir returns null both at the end and on error, so errno is cleared before each call and read
// after the loop to tell the two apart.
Result<std::vector<std::string>> fs_detail::namesIn(int dirfd, const std::string& shown) {
  // A fresh open of "." has its own offset, unlike a duplicate of dirfd.
  const int raw = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return Fail(PathFailure("open", shown, errno));
  // On success the DIR takes over raw, and closedir closes it; only the failure path closes raw
  // directly.
  DIR* d = ::fdopendir(raw);
  if (d == nullptr) {
    const int e = errno;
    ::close(raw);
    return Fail(PathFailure("open", shown, e));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return Fail(PathFailure("readdirent", shown, err));
  return names;
}

namespace {

// Removes everything in the directory dirfd: files and links are unlinked,
// directories emptied first.
Status empty(int dirfd, const std::string& shown, int depth) {
  // The depth cap stops the recursion; past 256 levels the removal fails with ELOOP and the tree
  // is left as it is.
  if (depth > kMaxDepth) return Fail(PathFailure("remove", shown, ELOOP));
  ZUL_ASSIGN_OR_RETURN(const std::vector<std::string> names, namesIn(dirfd, shown));
  for (const std::string& name : names) {
    const std::string child = shown + "/" + name;
    ZUL_FS_INJECT("remove", child);
    // Tries a plain unlink first; on Linux a directory answers EISDIR, and only then is it opened,
    // emptied and removed. ENOENT means a concurrent removal already took the entry.
    if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR) return Fail(PathFailure("remove", child, errno));
    Fd sub(::openat(dirfd, name.c_str(), kDirOpen));
    if (!sub.valid()) return Fail(PathFailure("open", child, errno));
    ZUL_RETURN_IF_ERROR(empty(sub.get(), child, depth + 1));
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return Fail(PathFailure("remove", child, errno));
    }
  }
  return {};
}

}  // namespace

// If the umask left the owner unable to read the new directory, the O_PATH handle allows a chmod
// through /proc/self/fd without a read open. After that, "." is opened through the handle, so the
// same inode is reached again.
Result<Fd> fs_detail::openMadeDir(int dirfd, const std::string& name, mode_t mode, const std::string& shown) {
  Fd fd(::openat(dirfd, name.c_str(), kDirOpen));
  if (!fd.valid() && errno == EACCES) {
    Fd handle(::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) return Fail(PathFailure("open", shown, errno));
    const std::string proc = "/proc/self/fd/" + std::to_string(handle.get());
    if (::chmod(proc.c_str(), mode) != 0) return Fail(PathFailure("chmod", shown, errno));
    fd = Fd(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd.valid()) return Fail(PathFailure("open", shown, errno));
  // Runs on both paths, so the final mode is exactly mode whatever the umask removed.
  if (::fchmod(fd.get(), mode) != 0) return Fail(PathFailure("chmod", shown, errno));
  return fd;
}

// A tree that is already missing counts as removed. The contents are emptied through a descriptor,
// then the top directory is removed by path.
Status RemoveTree(const std::string& path) {
  ZUL_FS_INJECT("remove", path);
  Fd dir(::open(path.c_str(), kDirOpen));
  if (!dir.valid()) {
    if (errno == ENOENT) return {};
    return Fail(PathFailure("open", path, errno));
  }
  ZUL_RETURN_IF_ERROR(empty(dir.get(), path, 0));
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return Fail(PathFailure("remove", path, errno));
  return {};
}

// Unlike Create, fails with EEXIST if path already exists, so the directory returned is always one
// this call made.
Result<Directory> Directory::MakeNew(const std::string& path, mode_t mode) {
  ZUL_FS_INJECT("mkdir", path);
  if (::mkdir(path.c_str(), mode) != 0) return Fail(PathFailure("mkdir", path, errno));
  ZUL_ASSIGN_OR_RETURN(Fd fd, openMadeDir(AT_FDCWD, path, mode, path));
  return Directory(std::move(fd), path);
}

// mkdtemp replaces the six X characters in place, for example "/tmp/zul-" gives "/tmp/zul-XXXXXX".
// The directory keeps mkdtemp's mode; no chmod follows.
Result<Directory> Directory::MakeUnique(const std::string& prefix) {
  const std::string pattern = prefix + "XXXXXX";
  std::string name = pattern;
  if (const int fault = injected("mkdir", pattern); fault != 0) {
    return Fail(PathFailure("mkdtemp", pattern, fault));
  }
  if (::mkdtemp(name.data()) == nullptr) return Fail(PathFailure("mkdtemp", pattern, errno));
  Fd fd(::open(name.c_str(), kDirOpen));
  if (!fd.valid()) return Fail(PathFailure("open", name, errno));
  return Directory(std::move(fd), name);
}

// The descriptor is duplicated, so the caller keeps ownership of fd and may close it.
Result<Directory> Directory::FromFd(int fd, std::string shown) {
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return Fail(PathFailure("open", shown.empty() ? "." : shown, errno));
  return Directory(Fd(dup), std::move(shown));
}

// Makes a single level; the parent must already exist, and an existing name fails with EEXIST.
Status Directory::MakeDir(const std::string& name, mode_t mode) const {
  const std::string shown = Show(name);
  if (!plainName(name)) return Fail(PathFailure("mkdir", shown, EINVAL));
  ZUL_ASSIGN_OR_RETURN(auto parent, parentOf(name));
  ZUL_FS_INJECT("mkdir", shown);
  if (::mkdirat(parent.first.get(), parent.second.c_str(), mode) != 0) {
    return Fail(PathFailure("mkdir", shown, errno));
  }
  ZUL_RETURN_IF_ERROR(openMadeDir(parent.first.get(), parent.second, mode, shown));
  return {};
}

Status Directory::WriteNew(const std::string& name, std::string_view bytes, mode_t mode) const {
  const std::string shown = Show(name);
  if (!plainName(name)) return Fail(PathFailure("open", shown, EINVAL));
  ZUL_ASSIGN_OR_RETURN(auto parent, parentOf(name));
  ZUL_FS_INJECT("open", shown);
  const int dirfd = parent.first.get();
  const char* leaf = parent.second.c_str();
  // Created with 0600 and then given mode by fchmod, so the umask does not change the result.
  Fd fd(::openat(dirfd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return Fail(PathFailure("open", shown, errno));
  Status st = {};
  if (::fchmod(fd.get(), mode) != 0) st = Fail(PathFailure("chmod", shown, errno));
  if (st) st = WriteAll(fd.get(), shown, bytes);
  if (st) st = fd.Close(shown);
  // Any failure after the create removes the partly written file.
  if (!st) ::unlinkat(dirfd, leaf, 0);  // created exclusively above: ours to remove
  return st;
}

}  // namespace zul::platform
