#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/fs.h"

namespace zul::cli {
namespace {

// Writes all of data to fd, then closes it; a write error is returned before
// a close error.
Status writeAndClose(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(platform::PathFailure("write", path, e));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return Fail(platform::PathFailure("close", path, errno));
  return {};
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 10000000000ULL);
}

}  // namespace

Status writeNew(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(platform::PathFailure("open", path, errno));
  ::fchmod(fd, 0600);
  return writeAndClose(fd, path, data);
}

Status writeAtomicNew(const std::string& path, std::string_view data) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temp = (dir / (".zul-pack-" + randomSuffix())).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(platform::PathFailure("open", temp, errno));
  Status st;
  if (::fchmod(fd, 0600) != 0) {
    st = Fail(platform::PathFailure("chmod", temp, errno));
    ::close(fd);
  } else {
    st = writeAndClose(fd, temp, data);
  }
  if (st && ::link(temp.c_str(), path.c_str()) != 0) {
    st = Fail(platform::PathFailure("link", path, errno));
  }
  ::unlink(temp.c_str());
  return st;
}

}  // namespace zul::cli
