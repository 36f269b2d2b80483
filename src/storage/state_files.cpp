#include "storage/state_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <random>

#include "platform/filepath.h"
#include "platform/fs.h"
#include "platform/json_decode.h"

namespace zul::storage {
namespace {

using platform::PathFailure;

std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint32_t randomNumber() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint32_t>(gen());
}

// An open, newly created temporary file in dir named prefix + a random
// decimal number, mode 0600.
struct TempFile {
  std::string path;
  int fd = -1;
};

Result<TempFile> createTemp(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 10000; attempt++) {
    TempFile t;
    t.path = dir + "/" + std::string(prefix) + std::to_string(randomNumber());
    t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (t.fd >= 0) return t;
    if (errno != EEXIST) return Fail(PathFailure("open", t.path, errno));
  }
  return Fail(PathFailure("open", dir + "/" + std::string(prefix) + "*", EEXIST));
}

Status writeAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathFailure("write", path, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Sets the mode, writes, flushes and closes the temporary; the descriptor
// is closed on every path.
Status fillTemp(TempFile& t, std::string_view bytes, mode_t mode) {
  Status st = [&]() -> Status {
    if (::fchmod(t.fd, mode) != 0) return Fail(PathFailure("chmod", t.path, errno));
    ZUL_RETURN_IF_ERROR(writeAll(t.fd, t.path, bytes));
    if (::fsync(t.fd) != 0) return Fail(PathFailure("sync", t.path, errno));
    return {};
  }();
  const int rc = ::close(t.fd);
  const int close_errno = errno;
  t.fd = -1;
  if (!st) return st;
  if (rc != 0) return Fail(PathFailure("close", t.path, close_errno));
  return {};
}

// Flushes a directory's entries to stable storage. File systems that cannot
// flush a directory answer EINVAL, which is not a failure.
Status syncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(PathFailure("open", dir, errno));
  const int rc = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (rc != 0 && e != EINVAL) return Fail(PathFailure("sync", dir, e));
  return {};
}

// Removes the temporary name on every path out of a writer.
struct TempCleanup {
  TempFile* t;
  ~TempCleanup() {
    if (t->fd >= 0) ::close(t->fd);
    if (!t->path.empty()) ::unlink(t->path.c_str());
  }
};

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(PathFailure("mkdir", dir, ENOTDIR));
  }
  const std::string parent = dirOf(platform::CleanPath(dir));
  if (parent != dir && parent != "." && parent != "/") ZUL_RETURN_IF_ERROR(makeDirs(parent));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int e = errno;
    if (e == EEXIST && isDir(dir)) return {};
    return Fail(PathFailure("mkdir", dir, e));
  }
  if (::chmod(dir.c_str(), 0700) != 0) return Fail(PathFailure("chmod", dir, errno));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  return platform::ReadBoundedFile(path, std::numeric_limits<int64_t>::max() - 1);
}

Status ensureJSONEOF(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' || rest[i] == '\r')) i++;
  if (i == rest.size()) return {};
  size_t used = 0;
  auto next = platform::DecodeJsonValue(rest, &used);
  if (next) return Fail("content after JSON document");
  return Fail(next.error());
}

Status decodeStrictJSON(std::string_view bytes, const std::function<Status(const platform::Json&)>& bind) {
  size_t used = 0;
  ZUL_ASSIGN_OR_RETURN(platform::Json value, platform::DecodeJsonValue(bytes, &used));
  ZUL_RETURN_IF_ERROR(bind(value));
  return ensureJSONEOF(bytes.substr(used));
}

Status writeAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string dir = dirOf(path);
  ZUL_RETURN_IF_ERROR(makeDirs(dir));
  ZUL_ASSIGN_OR_RETURN(TempFile t, createTemp(dir, ".zul-write-"));
  TempCleanup cleanup{&t};
  ZUL_RETURN_IF_ERROR(fillTemp(t, bytes, mode));
  if (::rename(t.path.c_str(), path.c_str()) != 0) {
    return Fail(PathFailure("rename", t.path + " " + path, errno));
  }
  t.path.clear();  // renamed: nothing left to remove
  return syncDir(dir);
}

Status writeObjectNew(const std::string& path, std::string_view bytes) {
  const std::string dir = dirOf(path);
  ZUL_RETURN_IF_ERROR(makeDirs(dir));
  ZUL_ASSIGN_OR_RETURN(TempFile t, createTemp(dir, ".zul-object-"));
  TempCleanup cleanup{&t};
  ZUL_RETURN_IF_ERROR(fillTemp(t, bytes, 0600));
  if (::link(t.path.c_str(), path.c_str()) != 0) {
    const int e = errno;
    if (e != EEXIST) return Fail(PathFailure("link", t.path + " " + path, e));
    ZUL_ASSIGN_OR_RETURN(std::string existing, readFile(path));
    if (existing != bytes) return Fail("immutable object path already contains different bytes");
    return {};
  }
  return syncDir(dir);
}

}  // namespace zul::storage
