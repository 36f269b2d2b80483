// The library's two locks: an in-process mutex per root, then an exclusive
// lock on the first byte of the root's ".lock" file, which serialises the
// processes that share a data directory.
#ifndef ZUL_STORAGE_LOCK_H_
#define ZUL_STORAGE_LOCK_H_

#include <mutex>
#include <string>

#include "platform/context.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace zul::storage {

// The mutex of a root: one per root text for the life of the process, shared
// by every handle of that root.
std::timed_mutex& mutexFor(const std::string& root);

// The open ".lock" file while the cross-process lock is held. Close (or
// destruction) unlocks, then closes the file; a release failure is not
// reported.
class fileLock {
 public:
  explicit fileLock(int fd) : fd_(fd) {}
  fileLock(fileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  fileLock& operator=(fileLock&& other) noexcept;
  fileLock(const fileLock&) = delete;
  fileLock& operator=(const fileLock&) = delete;
  ~fileLock() { Close(); }

  void Close();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens (creating with mode 0600, its directory with 0700) the lock file and
// takes the exclusive lock on its first byte. While another open file holds
// it, retries every 20 milliseconds until the context ends, then fails with
// the context's error. Other failures are returned at once.
Result<fileLock> acquireFileLock(const platform::Context& ctx, const std::string& path);
// The same for the file name beneath dir (never through a link, never a
// special file).
Result<fileLock> acquireFileLock(const platform::Context& ctx, const platform::Directory& dir,
                                 const std::string& name);

// Both locks of a root, taken in order and released in reverse order.
class rootLock {
 public:
  rootLock(std::unique_lock<std::timed_mutex> mutex, fileLock file)
      : mutex_(std::move(mutex)), file_(std::move(file)) {}

 private:
  std::unique_lock<std::timed_mutex> mutex_;  // released last
  fileLock file_;
};

// Takes the root's mutex, then the file lock on root/.lock. The wait for
// either ends with the context's error when the context ends.
Result<rootLock> lockRoot(const platform::Context& ctx, const std::string& root);
// The same with the root already open as dir.
Result<rootLock> lockRoot(const platform::Context& ctx, const std::string& root,
                          const platform::Directory& dir);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_LOCK_H_
