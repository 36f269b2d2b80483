#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zul::platform {

std::string PathError::message() const {
  std::string text = std::strerror(errno_);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return op_ + " " + path_ + ": " + text;
}

Error PathFailure(std::string op, std::string path, int err) {
  return errors::Make<PathError>(std::move(op), std::move(path), err);
}

bool IsNotExist(const Error& err) {
  const PathError* p = errors::As<PathError>(err);
  return p != nullptr && p->error_number() == ENOENT;
}

bool IsExist(const Error& err) {
  const PathError* p = errors::As<PathError>(err);
  return p != nullptr && p->error_number() == EEXIST;
}

Result<std::string> ReadAtMost(const std::string& path, int64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathFailure("open", path, errno));
  std::string data;
  char buf[65536];
  while (static_cast<int64_t>(data.size()) < max_bytes) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, max_bytes - static_cast<int64_t>(data.size())));
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(PathFailure("read", path, e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<std::string> ReadBoundedFile(const std::string& path, int64_t limit) {
  ZUL_ASSIGN_OR_RETURN(std::string data, ReadAtMost(path, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit) return Fail(fmt::format("{} exceeds {} bytes", path, limit));
  return data;
}

}  // namespace zul::platform
