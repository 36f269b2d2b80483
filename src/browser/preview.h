// A publication shown while its author writes it: the cartridge last built
// from a directory (in memory, never stored), or the failure that stopped
// the build, under a generation number that the interface follows.
#ifndef ZUL_BROWSER_PREVIEW_H_
#define ZUL_BROWSER_PREVIEW_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "browser/open_result.h"
#include "platform/context.h"
#include "platform/result.h"
#include "evaluation/cartridge.h"

namespace zul::browser {

// What a waiting page learns: one build, or its failure.
struct PreviewState {
  int64_t generation = 0;  // 0 before the first build, then one more per build
  std::string hash;        // the built cartridge's H_png; empty when the build failed
  std::string entrypoint;  // the built cartridge's entry file
  std::string code;        // the failure's report code (IO_ERROR when it has none); empty when built
  std::string message;     // the failure as the command line prints it
  // The file the failure is about when its message does not name it
  // (manifest.json for the manifest rules, the cover for the cover's).
  std::string file;
};

// The failure of Wait when too many pages already wait: "PREVIEW_BUSY".
const Error& PreviewBusy();

class Preview {
 public:
  // At most this many requests wait at once; a wait lasts at most the
  // caller's bound.
  static constexpr int kMaxWaiters = 8;

  // cover: the cover file's name within directory, named by cover failures.
  Preview(std::string directory, std::string cover)
      : directory_(std::move(directory)), cover_(std::move(cover)) {}

  // Publishes a build: the parsed cartridge, or the failure that stopped
  // it. Wakes every waiter.
  void Publish(Result<evaluation::Cartridge> built);
  // The latest state, at once.
  PreviewState State() const;
  // The state once its generation differs from after, or when ctx ends,
  // max_wait passes or Close is called, whichever comes first; PreviewBusy
  // when kMaxWaiters requests already wait.
  Result<PreviewState> Wait(const platform::Context& ctx, int64_t after, std::chrono::milliseconds max_wait);
  // Ends every wait now and every later one at once (the server is stopping).
  void Close();

  // Opens file (else the entry point) of the current build, which must
  // have H_png hash, as an open of a stored object would: the rendered
  // document with the object's facts; "NOT_FOUND" for any other hash.
  Result<OpenResult> Open(const std::string& address);
  // The rendered page file of the current build with H_png hash.
  Result<std::shared_ptr<const std::string>> Page(const std::string& hash, const std::string& file);

  const std::string& Directory() const { return directory_; }

 private:
  struct Build;
  // The current build when its hash is hash; nullptr otherwise.
  std::shared_ptr<const Build> current(const std::string& hash) const;

  const std::string directory_;
  const std::string cover_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  PreviewState state_;
  std::shared_ptr<const Build> build_;  // nullptr while the last build failed
  int waiters_ = 0;
  bool closed_ = false;
};

}  // namespace zul::browser

#endif  // ZUL_BROWSER_PREVIEW_H_
