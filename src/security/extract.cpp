#include "security/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "cartridge/path.h"
#include "platform/fs.h"

namespace zul::security {
namespace {

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, returning close's error number (0 on success).
  int close() {
    int e = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) e = errno;
    fd_ = -1;
    return e;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens (creating when missing) the directory segment below parent. The
// segment is one validated path part, and O_NOFOLLOW refuses a link put in
// its place, so resolution never leaves the root.
Result<Fd> openChildDirectory(const Fd& parent, const std::string& segment, const std::string& shown) {
  const bool created = ::mkdirat(parent.get(), segment.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return Fail(platform::PathFailure("mkdir", shown, errno));
  Fd dir(::openat(parent.get(), segment.c_str(), kDirFlags));
  if (!dir.ok()) return Fail(platform::PathFailure("open", shown, errno));
  if (created) ::fchmod(dir.get(), 0700);
  return dir;
}

Status writeFile(int root, const File& file) {
  ZUL_RETURN_IF_ERROR(cartridge::ValidatePath(file.name));
  std::string_view name = file.name;
  Fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!dir.ok()) return Fail(platform::PathFailure("open", ".", errno));
  size_t start = 0;
  for (size_t slash; (slash = name.find('/', start)) != std::string_view::npos; start = slash + 1) {
    const std::string segment(name.substr(start, slash - start));
    ZUL_ASSIGN_OR_RETURN(dir, openChildDirectory(dir, segment, std::string(name.substr(0, slash))));
  }
  const std::string leaf(name.substr(start));
  Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return Fail(platform::PathFailure("open", file.name, errno));
  // Exactly 0600 whatever the umask.
  if (::fchmod(out.get(), 0600) != 0) return Fail(platform::PathFailure("chmod", file.name, errno));
  std::string_view data = file.data;
  while (!data.empty()) {
    const ssize_t n = ::write(out.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(platform::PathFailure("write", file.name, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (const int e = out.close(); e != 0) return Fail(platform::PathFailure("close", file.name, e));
  return {};
}

}  // namespace

Status WriteBeneath(int root_fd, const std::vector<File>& files) {
  for (const File& f : files) {
    ZUL_RETURN_IF_ERROR(writeFile(root_fd, f));
  }
  return {};
}

Status Extract(const std::vector<File>& files, const std::string& directory) {
  if (directory.empty()) return Fail("an explicit new output directory is required");
  if (::mkdir(directory.c_str(), 0700) != 0) {
    return Fail(errors::Wrap(platform::PathFailure("mkdir", directory, errno), "create output directory: "));
  }
  ::chmod(directory.c_str(), 0700);
  Fd root(::open(directory.c_str(), kDirFlags));
  Status st = root.ok() ? WriteBeneath(root.get(), files)
                        : Status(Fail(platform::PathFailure("open", directory, errno)));
  root.close();
  if (!st) {
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
  }
  return st;
}

}  // namespace zul::security
