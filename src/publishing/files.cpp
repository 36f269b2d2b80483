#include "publishing/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "platform/fs.h"

namespace zul::publishing {
namespace {

using platform::PathFailure;

// Served files must be readable by the web server.
constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Closes a descriptor on every path out of a scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string randomSuffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng());
}

// Opens a regular file for reading without following a link and without
// blocking on a FIFO.
Result<int> openRegular(const Dir& dir, const std::string& name) {
  const std::string shown = dir.Join(name);
  const int fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(PathFailure("open", shown, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(PathFailure("stat", shown, e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(fmt::format("{}: not a regular file", shown));
  }
  return fd;
}

Status writeAll(int fd, const std::string& shown, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathFailure("write", shown, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A temporary file in dir holding bytes, flushed and closed. Its name is
// removed when the value goes out of scope unless release() was called.
class Temp {
 public:
  Temp(const Dir& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~Temp() {
    if (!name_.empty()) ::unlinkat(dir_.fd(), name_.c_str(), 0);
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  const std::string& name() const { return name_; }
  void release() { name_.clear(); }

 private:
  const Dir& dir_;
  std::string name_;
};

// Writes, flushes and closes a new file; the descriptor is closed on every
// path.
Status fill(int fd, const std::string& shown, std::string_view bytes) {
  FdCloser f{fd};
  if (::fchmod(fd, kFileMode) != 0) return Fail(PathFailure("chmod", shown, errno));
  ZUL_RETURN_IF_ERROR(writeAll(fd, shown, bytes));
  if (::fsync(fd) != 0) return Fail(PathFailure("sync", shown, errno));
  f.fd = -1;
  if (::close(fd) != 0) return Fail(PathFailure("close", shown, errno));
  return {};
}

// Creates a new temporary named prefix + a random suffix in dir and fills
// it; *temp owns the name from the moment the file exists.
Status makeTemp(const Dir& dir, std::string_view prefix, std::string_view bytes, std::unique_ptr<Temp>* temp) {
  for (int attempt = 0;; attempt++) {
    const std::string name = std::string(prefix) + randomSuffix();
    const int fd = ::openat(dir.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return Fail(PathFailure("open", dir.Join(name), errno));
    }
    *temp = std::make_unique<Temp>(dir, name);
    return fill(fd, dir.Join(name), bytes);
  }
}

}  // namespace

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Dir::Dir(Dir&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::string Dir::Join(std::string_view name) const { return path_ + "/" + std::string(name); }

// File systems that cannot flush a directory answer EINVAL, which is not a
// failure.
Status syncDir(const Dir& dir) {
  if (::fsync(dir.fd()) != 0 && errno != EINVAL) return Fail(PathFailure("sync", dir.path(), errno));
  return {};
}

Result<Dir> openDir(const std::string& path) {
  const int fd = ::open(path.c_str(), kDirFlags);
  if (fd < 0) return Fail(PathFailure("open", path, errno));
  return Dir(fd, path);
}

Result<Dir> makeDirs(const std::string& path) {
  if (path.empty()) return Fail(PathFailure("mkdir", path, ENOENT));
  size_t slash = 0;
  do {
    slash = path.find('/', slash + 1);
    const std::string prefix = path.substr(0, slash);
    if (prefix.back() == '/') continue;  // the root, or a doubled slash
    if (::mkdir(prefix.c_str(), kDirMode) == 0) {
      ::chmod(prefix.c_str(), kDirMode);  // whatever the umask
    } else if (errno != EEXIST) {
      return Fail(PathFailure("mkdir", prefix, errno));
    }
  } while (slash != std::string::npos);
  return openDir(path);
}

Result<Dir> openChild(const Dir& parent, const std::string& name, bool create) {
  const std::string shown = parent.Join(name);
  const bool created = create && ::mkdirat(parent.fd(), name.c_str(), kDirMode) == 0;
  if (create && !created && errno != EEXIST) return Fail(PathFailure("mkdir", shown, errno));
  const int fd = ::openat(parent.fd(), name.c_str(), kDirFlags | O_NOFOLLOW);
  if (fd < 0) return Fail(PathFailure("open", shown, errno));
  if (created) ::fchmod(fd, kDirMode);
  return Dir(fd, shown);
}

Result<std::string> readAtMost(const Dir& dir, const std::string& name, int64_t max_bytes) {
  ZUL_ASSIGN_OR_RETURN(const int fd, openRegular(dir, name));
  FdCloser closer{fd};
  std::string data;
  char buf[65536];
  while (static_cast<int64_t>(data.size()) < max_bytes) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, max_bytes - static_cast<int64_t>(data.size())));
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathFailure("read", dir.Join(name), errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<std::string> readLimitedFile(const Dir& dir, const std::string& name, int64_t limit) {
  ZUL_ASSIGN_OR_RETURN(std::string data, readAtMost(dir, name, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit) return Fail(fmt::format("file exceeds {} bytes", limit));
  return data;
}

Status writeImmutable(const Dir& dir, const std::string& name, std::string_view bytes) {
  const std::string shown = dir.Join(name);
  const int64_t enough = static_cast<int64_t>(bytes.size()) + 1;  // one byte more tells a longer file
  auto existing = readAtMost(dir, name, enough);
  if (existing) {
    if (*existing == bytes) return {};
    return Fail(fmt::format("immutable publication path contains different bytes: {}", shown));
  }
  if (!platform::IsNotExist(existing.error())) return Fail(existing.error());

  std::unique_ptr<Temp> temp;
  ZUL_RETURN_IF_ERROR(makeTemp(dir, ".zul-object-", bytes, &temp));
  // linkat without AT_SYMLINK_FOLLOW never follows, and fails with EEXIST
  // rather than replace whatever now stands at name.
  if (::linkat(dir.fd(), temp->name().c_str(), dir.fd(), name.c_str(), 0) != 0 && errno != EEXIST) {
    return Fail(PathFailure("link", shown, errno));
  }
  ZUL_ASSIGN_OR_RETURN(const std::string written, readAtMost(dir, name, enough));
  if (written != bytes) return Fail("immutable publication path was concurrently replaced");
  return {};
}

Status writeAtomic(const Dir& dir, const std::string& name, std::string_view bytes) {
  std::unique_ptr<Temp> temp;
  ZUL_RETURN_IF_ERROR(makeTemp(dir, ".zul-index-", bytes, &temp));
  if (::renameat(dir.fd(), temp->name().c_str(), dir.fd(), name.c_str()) != 0) {
    return Fail(PathFailure("rename", dir.Join(name), errno));
  }
  temp->release();
  return syncDir(dir);
}

}  // namespace zul::publishing
