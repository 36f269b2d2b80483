// Watching a directory tree for changes (inotify): the live preview
// rebuilds a publication when its author saves a file.
#ifndef ZUL_PLATFORM_DIR_WATCH_H_
#define ZUL_PLATFORM_DIR_WATCH_H_

#include <chrono>
#include <memory>
#include <string>

#include "platform/result.h"

namespace zul::platform {

class DirectoryWatch {
 public:
  // More directories than this are not watched: the tree is refused.
  static constexpr int kMaxDirectories = 4096;

  // Watches root and every directory below it (links are never followed).
  static Result<std::unique_ptr<DirectoryWatch>> Open(const std::string& root);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Walks the tree again and watches the directories that appeared since
  // (a directory watched already keeps its watch).
  Status Refresh();
  // Blocks until something below the root changed and then nothing more
  // changed for a while, and answers true; answers false once Stop was
  // called. The while is settle after a completed change (a file closed
  // after writing, a rename, a removal: an editor's save ends so) and
  // quiet while a file is still being written; never more than max_delay
  // after the first change, so a file written without pause still shows.
  Result<bool> WaitForChange(std::chrono::milliseconds settle, std::chrono::milliseconds quiet,
                             std::chrono::milliseconds max_delay);
  // Ends the current and every later WaitForChange; safe from any thread.
  void Stop();

 private:
  DirectoryWatch(std::string root, int inotify_fd, int stop_fd)
      : root_(std::move(root)), inotify_fd_(inotify_fd), stop_fd_(stop_fd) {}
  // Reads the pending events; false once the stop was signalled.
  Result<bool> drain();

  const std::string root_;
  const int inotify_fd_;
  const int stop_fd_;  // an eventfd written by Stop
  bool writing_ = false;  // the last event read was a write without its close
};

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_DIR_WATCH_H_
