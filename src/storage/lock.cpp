/*
 * Keeps callers of one data directory apart with two locks, always taken in the same order:
 * lockRoot first takes an in-process timed mutex kept per root string, then an exclusive
 * open-file-description lock on byte 0 of .lock beneath the root. The mutex separates threads of
 * one process, and the file lock separates processes. Each lock is retried every kRetry until it
 * is free or the context ends.
 */
#include "storage/lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>

#include "platform/fs.h"
#include "storage/state_files.h"

namespace zul::storage {
namespace {

using platform::Context;
using platform::PathFailure;

// Polling interval for the mutex and the file lock, so a cancelled context is noticed within about
// one interval.
constexpr std::chrono::milliseconds kRetry{20};

// Waits kRetry, or less when the context ends first. Returns the context's
// error when it has ended.
Error waitRetry(const Context& ctx) {
  if (Error e = ctx.err()) return e;
  auto until = Context::Clock::now() + kRetry;
  // A deadline nearer than kRetry shortens the wait, so the error comes at the deadline and not
  // after it.
  if (ctx.deadline() && *ctx.deadline() < until) until = *ctx.deadline();
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lk(mu);
  std::stop_token stop = ctx.stop_token();
  // The predicate is never true, so the wait ends only at until or when the context's stop is
  // requested; ctx.err() below tells which.
  cv.wait_until(lk, stop, until, [] { return false; });
  return ctx.err();
}

enum class TryLock { kLocked, kBusy, kFailed };

// Takes the exclusive lock on byte 0 without waiting. Open-file-description
// locks conflict between any two opens of the file, in one process or two.
TryLock tryLockFile(int fd, int* err) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // EINTR retries at once, and EAGAIN or EACCES means another open holds byte 0, which is busy and
  // not an error.
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return TryLock::kBusy;
    *err = errno;
    return TryLock::kFailed;
  }
  return TryLock::kLocked;
}

void unlockFile(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

// One mutex per exact root string, created on first use and never removed, so the returned
// reference stays good. Two spellings of one directory get two mutexes, but the file lock still
// separates them.
std::timed_mutex& mutexFor(const std::string& root) {
  static std::mutex table_mu;
  static std::map<std::string, std::unique_ptr<std::timed_mutex>> table;
  std::lock_guard<std::mutex> lk(table_mu);
  auto& slot = table[root];
  if (!slot) slot = std::make_unique<std::timed_mutex>();
  return *slot;
}

fileLock& fileLock::operator=(fileLock&& other) noexcept {
  if (this != &other) {
    // Releases the lock this object holds before taking the other's descriptor; the other is left
    // at -1, so its Close does nothing.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void fileLock::Close() {
  if (fd_ < 0) return;
  unlockFile(fd_);
  ::close(fd_);
  fd_ = -1;
}

Result<fileLock> acquireFileLock(const Context& ctx, const platform::Directory& dir,
                                 const std::string& name) {
  ZUL_ASSIGN_OR_RETURN(platform::Fd fd, dir.OpenForLock(name));
  // Wrapped at once, so every return below, including the failing ones, closes the descriptor.
  fileLock lock(fd.release());
  while (true) {
    int err = 0;
    switch (tryLockFile(lock.fd(), &err)) {
      case TryLock::kLocked:
        return lock;
      case TryLock::kFailed:
        return Fail(PathFailure("lock", dir.Show(name), err));
      case TryLock::kBusy:
        break;
    }
    if (Error e = waitRetry(ctx)) return Fail(e);  // closing lock releases nothing it holds
  }
}

Result<fileLock> acquireFileLock(const Context& ctx, const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a/b" gives "a" and "b", "/x" gives "/" and "x", and "x" gives "." and "x".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  ZUL_RETURN_IF_ERROR(makeDirs(dir));
  ZUL_ASSIGN_OR_RETURN(platform::Directory d, platform::Directory::Open(dir));
  return acquireFileLock(ctx, d, path.substr(slash == std::string::npos ? 0 : slash + 1));
}

Result<rootLock> lockRoot(const Context& ctx, const std::string& root, const platform::Directory& dir) {
  std::unique_lock<std::timed_mutex> mu(mutexFor(root), std::defer_lock);
  // If anything fails after this point, the unique_lock releases the mutex on return.
  while (!mu.try_lock_for(kRetry)) {
    if (Error e = ctx.err()) return Fail(e);
  }
  ZUL_ASSIGN_OR_RETURN(fileLock file, acquireFileLock(ctx, dir, ".lock"));
  return rootLock(std::move(mu), std::move(file));
}

Result<rootLock> lockRoot(const Context& ctx, const std::string& root) {
  ZUL_RETURN_IF_ERROR(makeDirs(root));
  ZUL_ASSIGN_OR_RETURN(platform::Directory d, platform::Directory::Open(root));
  return lockRoot(ctx, root, d);
}

}  // namespace zul::storage
