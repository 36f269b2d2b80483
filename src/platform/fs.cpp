#include "platform/fs.h"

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

Result<std::string> ReadBoundedFile(const std::string& path, int64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathFailure("open", path, errno));
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(PathFailure("read", path, e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(data.size()) > limit) {
      ::close(fd);
      return Fail(fmt::format("{} exceeds {} bytes", path, limit));
    }
  }
  ::close(fd);
  return data;
}

}  // namespace zul::platform
