/*
 * Watches a directory tree through one inotify descriptor, with an eventfd for stopping. Open
 * makes both and runs Refresh, which adds a watch for each directory listed below the root;
 * WaitForChange polls both and calls drain, which empties the event queue, sets writing_ from the
 * latest event and reports a stop.
 */
#include "platform/dir_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "platform/fs.h"

namespace zul::platform {
namespace {

// Every change a save can make: writes, creations, removals, renames,
// attribute changes, and the watched directory itself going away.
constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Milliseconds left until the given point, clamped to zero once it has passed, for use as a poll
// timeout.
int remainingMs(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Result<std::unique_ptr<DirectoryWatch>> DirectoryWatch::Open(const std::string& root) {
  const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return Fail(PathFailure("watch", root, errno));
  const int stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // If the eventfd fails, the inotify descriptor is closed here since no object owns it yet; errno
  // is saved before close can change it.
  if (stop < 0) {
    const int err = errno;
    close(in);
    return Fail(PathFailure("watch", root, err));
  }
  std::unique_ptr<DirectoryWatch> w(new DirectoryWatch(root, in, stop));
  ZUL_RETURN_IF_ERROR(w->Refresh());
  return w;
}

DirectoryWatch::~DirectoryWatch() {
  close(inotify_fd_);
  close(stop_fd_);
}

Status DirectoryWatch::Refresh() {
  ZUL_ASSIGN_OR_RETURN(Directory root, Directory::Open(root_));
  // Depth first through the handle, so no name is resolved through a link.
  std::vector<std::string> pending{""};
  // inotify hands back the same descriptor for a directory watched already, so the set counts
  // distinct directories: 4096 pass, the 4097th fails the refresh.
  std::set<int> seen;
  while (!pending.empty()) {
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    const std::string path = rel.empty() ? root_ : root_ + "/" + rel;
    const int wd = inotify_add_watch(inotify_fd_, path.c_str(), kMask);
    if (wd < 0) {
      // Gone or replaced since the listing: the next change walks again.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      return Fail(PathFailure("watch", path, errno));
    }
    seen.insert(wd);
    if (static_cast<int>(seen.size()) > kMaxDirectories) {
      return Fail(fmt::format("watch {}: more than {} directories", root_, kMaxDirectories));
    }
    auto entries = root.List(rel);
    if (!entries) {
      // A directory removed between its watch and its listing is skipped like one that vanished
      // before.
      if (IsNotExist(entries.error())) continue;
      return Fail(entries.error());
    }
    for (const DirEntry& e : *entries) {
      if (S_ISDIR(e.st.st_mode)) pending.push_back(rel.empty() ? e.name : rel + "/" + e.name);
    }
  }
  return {};
}

Result<bool> DirectoryWatch::drain() {
  uint64_t stopped = 0;
  // A nonblocking eventfd read fails with EAGAIN until Stop wrote, then yields the count and
  // resets it to zero, hence the write below.
  if (read(stop_fd_, &stopped, sizeof stopped) == sizeof stopped && stopped > 0) {
    // Stays signalled for every later wait.
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    return false;
  }
  // Aligned so each event can be read in place; the loop reads until the nonblocking descriptor
  // reports EAGAIN, then answers true.
  alignas(struct inotify_event) char buf[16 * 1024];
  for (;;) {
    const ssize_t n = read(inotify_fd_, buf, sizeof buf);
    if (n > 0) {
      // Every event means that something changed; only the last one's
      // kind matters (is a write still under way?).
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
        writing_ = (event->mask & IN_MODIFY) != 0;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(PathFailure("watch", root_, errno));
    return true;
  }
}

Result<bool> DirectoryWatch::WaitForChange(std::chrono::milliseconds settle, std::chrono::milliseconds quiet,
                                           std::chrono::milliseconds max_delay) {
  struct pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  // The first change, however long it takes.
  for (;;) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathFailure("watch", root_, errno));
    break;
  }
  ZUL_ASSIGN_OR_RETURN(bool going, drain());
  if (!going) return false;
  // Then quiet, within max_delay of the first change.
  const auto until = std::chrono::steady_clock::now() + max_delay;
  for (;;) {
    const int wait = std::min(static_cast<int>((writing_ ? quiet : settle).count()), remainingMs(until));
    if (wait <= 0) return true;
    const int n = poll(fds, 2, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathFailure("watch", root_, errno));
    if (n == 0) return true;
    ZUL_ASSIGN_OR_RETURN(going, drain());
    if (!going) return false;
  }
}

void DirectoryWatch::Stop() {
  // Adds one to the eventfd counter, which wakes both polls and makes drain answer false.
  const uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);
}

}  // namespace zul::platform
