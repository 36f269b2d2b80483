/*
 * Tests the file lock and the per-directory root mutex of a library directory. A forked child
 * holding the lock on the same path stands in for another process. The child and the parent talk
 * over two pipes: on one the child reports whether it got the lock, and on the other the parent
 * tells it to let go. The tests check that a deadline or a stop request ends a blocked acquire
 * with the matching context error, and that an untimed open waits until the release. They also
 * check that a held root mutex stops lockRoot before any lock file is made.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "platform/context.h"
#include "storage/library.h"
#include "storage/lock.h"
#include "temp_dir.h"

namespace zul::storage {
namespace {

using namespace std::chrono_literals;
using platform::Context;
using testing::TempDir;

// A child process that takes the lock on path, reports it, and holds it
// until told to release (after writing marker, when one is given).
class LockHolder {
 public:
  LockHolder(const std::string& path, const std::string& marker = "") {
    EXPECT_EQ(::pipe(ready_), 0);
    EXPECT_EQ(::pipe(release_), 0);
    // After fork the child writes 'y' or 'n' on ready_ and then blocks reading release_, so the
    // constructor returns only once the lock is held in the other process.
    pid_ = ::fork();
    if (pid_ == 0) {
      auto lock = acquireFileLock(Context(), path);
      char c = lock ? 'y' : 'n';
      // _exit keeps the child from running the parent's gtest state and destructors. A failed
      // acquire or pipe write ends with status 1, which the destructor's status check reports.
      if (::write(ready_[1], &c, 1) != 1 || !lock) ::_exit(1);
      if (::read(release_[0], &c, 1) != 1) ::_exit(1);
      // The delay lets the parent's untimed acquire start blocking before the lock goes away, so a
      // marker seen afterwards proves the parent waited.
      std::this_thread::sleep_for(200ms);  // the parent is waiting by now
      if (!marker.empty()) testing::WriteText(marker, "released");
      lock->Close();
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready_[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
  }
  void Release() {
    // The guard lets a test call Release and the destructor call it again without a second byte
    // being written.
    if (released_) return;
    released_ = true;
    char c = 'r';
    EXPECT_EQ(::write(release_[1], &c, 1), 1);
  }
  ~LockHolder() {
    Release();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The child is reaped before the pipes close. A non-zero status means the child failed to
    // lock, to report, or to read the release byte.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  bool released_ = false;
};

TEST(LockTest, DeadlineEndsTheWaitForALockHeldElsewhere) {
  TempDir dir;
  LockHolder holder(dir / ".lock");
  auto lock = acquireFileLock(Context::WithTimeout(100ms), dir / ".lock");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(errors::Is(lock.error(), platform::ContextDeadlineExceeded()));
}

TEST(LockTest, CancellationEndsTheWait) {
  TempDir dir;
  LockHolder holder(dir / ".lock");
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto lock = acquireFileLock(Context(std::nullopt, stop.get_token()), dir / ".lock");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(errors::Is(lock.error(), platform::ContextCanceled()));
}

TEST(LockTest, SecondProcessWaitsUntilTheFirstReleases) {
  TempDir dir;
  const std::string marker = dir / "released";
  LockHolder holder(dir / ".lock", marker);
  holder.Release();
  // The holder has been told to release but sleeps first, so Open must block on the lock; the
  // marker exists only if Open waited past that write.
  auto lib = Open(dir.path());  // waits for the lock, with no time limit
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(LockTest, LockFileIsCreatedWithItsDirectory) {
  TempDir dir;
  {
    // The sub directory does not exist yet, and acquiring the lock creates it along with the lock
    // file.
    auto lock = acquireFileLock(Context(), dir / "sub/.lock");
    ASSERT_TRUE(lock) << lock.error().message();
    // A second open of the file in this process conflicts too.
    auto again = acquireFileLock(Context::WithTimeout(50ms), dir / "sub/.lock");
    EXPECT_FALSE(again);
  }
  // Once the first lock leaves scope the file is free again, so a short deadline is enough.
  EXPECT_TRUE(acquireFileLock(Context::WithTimeout(50ms), dir / "sub/.lock"));
}

TEST(LockTest, RootMutexEndsWithTheContext) {
  TempDir dir;
  // Holding the in-process mutex for the directory makes lockRoot wait on the mutex before it
  // would touch the lock file.
  std::unique_lock<std::timed_mutex> held(mutexFor(dir.path()));
  auto lock = lockRoot(Context::WithTimeout(60ms), dir.path());
  ASSERT_FALSE(lock);
  EXPECT_TRUE(errors::Is(lock.error(), platform::ContextDeadlineExceeded()));
  EXPECT_FALSE(std::filesystem::exists(dir / ".lock"));  // the file lock was never tried
}

}  // namespace
}  // namespace zul::storage
