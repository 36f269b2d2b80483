/*
 * The file-system layer: descriptor ownership through Fd, bounded reads of regular files, and
 * creation of files that appear complete or not at all. A new file is first written into an
 * O_TMPFILE anonymous file and linked in through /proc/self/fd. When that is refused, a randomly
 * named temporary is created exclusively, filled, and either hard-linked to the final name or
 * handed back, with TempCleanup unlinking it on failure. Most operations first ask the optional
 * fault injector through ZUL_FS_INJECT, and failures are reported as PathError values naming the
 * operation and the shown path.
 */
#include "platform/fs.h"
#include "platform/fs_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace zul::platform {

using namespace fs_detail;

namespace {

// The fault injector, consulted only while one is set.
std::atomic<bool> g_injecting{false};
// The mutex guards g_injector; g_injecting lets injected() skip the lock entirely while no
// injector is set.
std::mutex g_injector_mu;
FaultInjector g_injector;

uint32_t randomNumber() {
  // One generator per thread, seeded once, so concurrent callers share no state.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint32_t>(gen());
}

// Whether openat2 answered ENOSYS once: then the walk is used.
std::atomic<bool> g_no_openat2{false};

Status fsyncFile(int fd, const std::string& shown) {
  ZUL_FS_INJECT("sync", shown);
  if (::fsync(fd) != 0) return Fail(PathFailure("sync", shown, errno));
  return {};
}

Status fchmodFile(int fd, mode_t mode, const std::string& shown) {
  if (::fchmod(fd, mode) != 0) return Fail(PathFailure("chmod", shown, errno));
  return {};
}

Result<TempName> createTemp(int dirfd, const std::string& dir_shown, std::string_view prefix) {
  // O_EXCL makes a taken name fail with EEXIST, and only that error tries another random name;
  // after 10000 collisions the failure names the prefix followed by '*'.
  for (int attempt = 0; attempt < 10000; attempt++) {
    TempName t;
    t.name = std::string(prefix) + std::to_string(randomNumber());
    t.shown = dir_shown + "/" + t.name;
    ZUL_FS_INJECT("open", t.shown);
    const int fd =
        ::openat(dirfd, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      t.fd = Fd(fd);
      return t;
    }
    if (errno != EEXIST) return Fail(PathFailure("open", t.shown, errno));
  }
  return Fail(PathFailure("open", dir_shown + "/" + std::string(prefix) + "*", EEXIST));
}

// The source that hands over bytes in one piece.
ByteSource wholeBytes(std::string_view bytes) {
  // The lambda holds the view itself, so the caller's bytes must outlive the source.
  return [bytes](const ByteSink& sink) { return sink(bytes); };
}

// Sets the mode of a new file, writes what source produces and flushes it.
Status fill(const Fd& fd, const std::string& shown, const ByteSource& source, mode_t mode) {
  ZUL_RETURN_IF_ERROR(fchmodFile(fd.get(), mode, shown));
  // fchmod sets exactly mode, so the umask applied to the 0600 open has no say; this happens
  // before any content is written.
  ZUL_RETURN_IF_ERROR(source([&](std::string_view piece) { return WriteAll(fd.get(), shown, piece); }));
  return fsyncFile(fd.get(), shown);
}

// Fills, flushes and closes a new file.
Status fillAndClose(Fd& fd, const std::string& shown, const ByteSource& source, mode_t mode) {
  ZUL_RETURN_IF_ERROR(fill(fd, shown, source, mode));
  return fd.Close(shown);
}

// An anonymous file in dirfd holding what source produces, its mode set and
// flushed; an empty Fd when the file system has no anonymous files. On
// failure the file is closed unnamed, so nothing is left.
Result<Fd> filledAnonymous(int dirfd, const std::string& shown, const ByteSource& source, mode_t mode) {
  const int raw = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (raw < 0) {
    // These errors mean anonymous files are refused here; an empty Fd (-1) tells the caller to
    // fall back instead of failing.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Fd();
    return Fail(PathFailure("open", shown, errno));
  }
  Fd fd(raw);
  ZUL_RETURN_IF_ERROR(fill(fd, shown, source, mode));
  return fd;
}

// Gives an anonymous file the name in dirfd: 0, or the errno, with ENOSYS
// standing for a missing /proc (then nothing was linked).
int linkAnonymous(const Fd& fd, int dirfd, const std::string& name) {
  const std::string proc = fmt::format("/proc/self/fd/{}", fd.get());
  // Linking the /proc entry with AT_SYMLINK_FOLLOW gives the O_TMPFILE file a name; linkat never
  // replaces an existing name, so a taken name comes back as EEXIST.
  if (::linkat(AT_FDCWD, proc.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // ENOENT together with an absent /proc/self/fd means /proc is not mounted; any other ENOENT is
  // returned as is.
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return ENOSYS;
  return errno;
}

std::string leafPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates through an anonymous file; false in *unsupported when the file
// system (or a missing /proc) does not allow it and nothing was created.
Status createAnonymous(int dirfd, const std::string& name, const std::string& shown, std::string_view bytes,
                       mode_t mode, bool* unsupported) {
  *unsupported = false;
  ZUL_FS_INJECT("open", shown);
  ZUL_ASSIGN_OR_RETURN(Fd fd, filledAnonymous(dirfd, shown, wholeBytes(bytes), mode));
  *unsupported = fd.get() < 0;
  if (*unsupported) return {};
  ZUL_FS_INJECT("link", shown);
  const int e = linkAnonymous(fd, dirfd, name);
  if (e == ENOSYS) {
    *unsupported = true;
    return {};
  }
  if (e != 0) return Fail(PathFailure("link", shown, e));
  return fd.Close(shown);
}

}  // namespace

namespace fs_detail {

TempCleanup::~TempCleanup() {
  // Unlinks only while the name is still set; a caller that hands the file over clears the name
  // first. The unlink result is ignored.
  if (!t->name.empty()) ::unlinkat(dirfd, t->name.c_str(), 0);
}

int injected(std::string_view op, const std::string& shown) {
  // The acquire load pairs with the release store in SetFaultInjector.
  if (!g_injecting.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lk(g_injector_mu);
  return g_injector ? g_injector(op, shown) : 0;
}

// A name inside a Directory: relative, without empty, "." or ".." elements.
bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // Looping up to and including size makes a trailing slash yield an empty last part, so "a/" is
  // refused, as are "a//b" and "a/./b".
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Opens name beneath dirfd, following no link on the way or at the end:
// openat2 with RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, or, on kernels without
// it, a walk that opens each directory with O_NOFOLLOW.
int openBeneath(int dirfd, const std::string& name, int flags, mode_t mode) {
  if (!plainName(name)) {
    errno = EINVAL;
    return -1;
  }
  // After one ENOSYS, openat2 is never tried again in this process.
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 requires a zero mode unless a file is being created.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    // EAGAIN is retried a few times only: a held lease answers it for as
    // long as its holder likes.
    for (int again = 0;;) {
      const long fd = ::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || (errno == EAGAIN && ++again < 8)) continue;
      if (errno != ENOSYS) return -1;
      break;
    }
    g_no_openat2.store(true, std::memory_order_relaxed);
  }
  // Fallback walk. plainName already ruled out "..", empty elements and absolute names, and each
  // intermediate directory is opened with O_NOFOLLOW. held keeps only the latest directory open,
  // closing the previous one on each step. For example, "a/b/c" opens a, then b inside it, then c
  // with the caller's flags.
  int cur = dirfd;
  Fd held;
  size_t start = 0;
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = name.substr(start, slash - start);
    const int next = ::openat(cur, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    held = Fd(next);
    cur = next;
  }
  // O_NOFOLLOW is added for the last element too, so a final link is refused.
  return ::openat(cur, name.c_str() + start, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Flushes a directory's entries to stable storage. File systems that cannot
// flush a directory answer EINVAL, which is not a failure.
Status syncDirFd(int fd, const std::string& shown) {
  ZUL_FS_INJECT("sync", shown);
  if (::fsync(fd) != 0 && errno != EINVAL) return Fail(PathFailure("sync", shown, errno));
  return {};
}

// A new temporary prefix<n> in dirfd holding bytes, flushed and closed.
// Where the file system allows it the file is written anonymously and named
// only once complete, so a writer killed while writing leaves nothing.
Result<TempName> writeTemp(int dirfd, const std::string& dir_shown, std::string_view prefix,
                           const ByteSource& source, mode_t mode) {
  TempName t;
  // Each retry draws a new random name; the first name also serves as the shown path for the
  // anonymous file.
  const auto rename_t = [&] {
    t.name = std::string(prefix) + std::to_string(randomNumber());
    t.shown = dir_shown + "/" + t.name;
  };
  rename_t();
  ZUL_FS_INJECT("open", t.shown);
  ZUL_ASSIGN_OR_RETURN(Fd fd, filledAnonymous(dirfd, t.shown, source, mode));
  if (fd.get() >= 0) {
    int e = EEXIST;
    // EEXIST means the random name is taken, and only that error retries, up to 10000 names.
    for (int attempt = 0; attempt < 10000 && e == EEXIST; attempt++) {
      if (attempt > 0) rename_t();
      e = linkAnonymous(fd, dirfd, t.name);
    }
    if (e == 0) {
      ZUL_RETURN_IF_ERROR(fd.Close(t.shown));
      return t;
    }
    // ENOSYS (no /proc) falls through to a named temporary; any other link error fails.
    if (e != ENOSYS) return Fail(PathFailure("link", t.shown, e));
  }
  ZUL_ASSIGN_OR_RETURN(TempName named, createTemp(dirfd, dir_shown, prefix));
  // On failure, cleanup unlinks the temporary. named.name is cleared after the move so that
  // cleanup unlinks nothing, whatever the move left behind.
  TempCleanup cleanup{dirfd, &named};
  ZUL_RETURN_IF_ERROR(fillAndClose(named.fd, named.shown, source, mode));
  TempName done = std::move(named);
  named.name.clear();
  return done;
}

std::string dirPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Examples: "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace fs_detail


std::string PathError::message() const {
  std::string text = std::strerror(errno_);
  // Lowercases the first letter unless the second is a capital too, so "No such file or directory"
  // becomes "no such file or directory" while a leading all-caps word stays as it is.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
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

bool IsNotRegular(const Error& err) { return errors::As<NotRegularError>(err) != nullptr; }

int InjectedFault(std::string_view op, const std::string& shown) { return injected(op, shown); }

void SetFaultInjector(FaultInjector injector) {
  std::lock_guard<std::mutex> lk(g_injector_mu);
  g_injector = std::move(injector);
  // Set under the lock after the injector itself, so a reader that sees true finds the function in
  // place.
  g_injecting.store(static_cast<bool>(g_injector), std::memory_order_release);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // Closes the held descriptor before taking the other's; a self-move changes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Status Fd::Close(const std::string& shown) {
  if (fd_ < 0) return {};
  const int rc = ::close(fd_);
  // The descriptor counts as closed whatever close returned; EINTR is not reported as a failure.
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return Fail(PathFailure("close", shown, errno));
  return {};
}

Result<OpenedFile> OpenRegular(int dirfd, const std::string& name, const std::string& shown,
                               const ReadRules& rules) {
  ZUL_FS_INJECT("open", shown);
  // O_NONBLOCK keeps the open from blocking on a FIFO; fstat then refuses anything that is not a
  // regular file.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (rules.follow_links ? 0 : O_NOFOLLOW);
  const int raw = ::openat(dirfd, name.c_str(), flags);
  if (raw < 0) return Fail(PathFailure("open", shown, errno));
  OpenedFile f;
  f.fd = Fd(raw);
  if (::fstat(raw, &f.st) != 0) return Fail(PathFailure("stat", shown, errno));
  if (!S_ISREG(f.st.st_mode)) return Fail(errors::Make<NotRegularError>(shown));
  // Comparing device and inode refuses, with ESTALE, a file swapped in after the caller's lstat.
  if (rules.same_as != nullptr &&
      (f.st.st_dev != rules.same_as->st_dev || f.st.st_ino != rules.same_as->st_ino)) {
    return Fail(PathFailure("open", shown, ESTALE));
  }
  return f;
}

Result<std::string> ReadOpened(const OpenedFile& file, const std::string& shown, int64_t max_bytes) {
  // A zero or negative bound reads nothing and returns an empty string.
  if (max_bytes <= 0) return std::string();
  const int64_t size = std::max<int64_t>(file.st.st_size, 0);
  // Asking for one byte beyond st_size detects growth. For a 10-byte file and a bound of 100, want
  // is 11, and reading all 11 bytes means the file grew. When size is at least the bound, want
  // equals the bound and the read is simply cut there.
  const int64_t want = size < max_bytes ? size + 1 : max_bytes;
  std::string data(static_cast<size_t>(want), '\0');
  size_t got = 0;
  while (got < data.size()) {
    ZUL_FS_INJECT("read", shown);
    const ssize_t n = ::read(file.fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathFailure("read", shown, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (size < max_bytes && static_cast<int64_t>(got) == want) {
    return Fail(fmt::format("{} changed while it was read", shown));
  }
  data.resize(got);
  return data;
}

Result<struct stat> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(PathFailure("lstat", path, errno));
  return st;
}

Result<std::string> ReadAtMost(const std::string& path, int64_t max_bytes, const ReadRules& rules) {
  ZUL_ASSIGN_OR_RETURN(OpenedFile f, OpenRegular(AT_FDCWD, path, path, rules));
  return ReadOpened(f, path, max_bytes);
}

Result<std::string> ReadBoundedFile(const std::string& path, int64_t limit, const ReadRules& rules) {
  ZUL_ASSIGN_OR_RETURN(OpenedFile f, OpenRegular(AT_FDCWD, path, path, rules));
  // A file whose st_size already exceeds limit is refused before any byte is read.
  if (f.st.st_size > limit) return Fail(fmt::format("{} exceeds {} bytes", path, limit));
  ZUL_ASSIGN_OR_RETURN(std::string data, ReadOpened(f, path, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit) return Fail(fmt::format("{} exceeds {} bytes", path, limit));
  return data;
}

Status WriteAll(int fd, const std::string& shown, std::string_view data) {
  while (!data.empty()) {
    ZUL_FS_INJECT("write", shown);
    // A short write continues from where it stopped; EINTR retries the same remaining data.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathFailure("write", shown, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status CreateNewFile(int dirfd, const std::string& name, const std::string& shown, std::string_view bytes,
                     mode_t mode, std::string_view temp_prefix) {
  const std::string dir_shown = dirPart(shown);
  bool unsupported = false;
  // The anonymous route comes first; unsupported is set only when that route created nothing.
  ZUL_RETURN_IF_ERROR(createAnonymous(dirfd, name, shown, bytes, mode, &unsupported));
  if (unsupported) {
    ZUL_ASSIGN_OR_RETURN(TempName t, createTemp(dirfd, dir_shown, temp_prefix));
    TempCleanup cleanup{dirfd, &t};
    ZUL_RETURN_IF_ERROR(fillAndClose(t.fd, t.shown, wholeBytes(bytes), mode));
    ZUL_FS_INJECT("link", shown);
    // linkat with no flags never replaces name, so an existing file fails with EEXIST; either way,
    // cleanup then unlinks the temporary and only the new link remains.
    if (::linkat(dirfd, t.name.c_str(), dirfd, name.c_str(), 0) != 0) {
      return Fail(PathFailure("link", t.shown + " " + shown, errno));
    }
  }
  // Both routes end by flushing the directory, so the new name itself reaches stable storage.
  return syncDirFd(dirfd, dir_shown);
}

Status CreateNewFileAt(const std::string& path, std::string_view bytes, mode_t mode,
                       std::string_view temp_prefix) {
  const std::string dir = dirPart(path);
  ZUL_FS_INJECT("open", dir);
  // Opened without O_NOFOLLOW, so links in the directory part are followed.
  const int raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return Fail(PathFailure("open", dir, errno));
  Fd fd(raw);
  return CreateNewFile(fd.get(), leafPart(path), path, bytes, mode, temp_prefix);
}

}  // namespace zul::platform
