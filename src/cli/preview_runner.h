// The live preview's builder: watches a publication directory and rebuilds
// its cartridge in memory after every change, one build at a time.
#ifndef ZUL_CLI_PREVIEW_RUNNER_H_
#define ZUL_CLI_PREVIEW_RUNNER_H_

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "browser/preview.h"
#include "platform/dir_watch.h"
#include "platform/result.h"

namespace zul::cli {

// How long the tree must stay unchanged before a rebuild: an editor's save
// is a burst of events that ends with a close or a rename, after which a
// short settle is enough; a file still being written waits for quiet. A
// rebuild never waits more than the longest delay.
inline constexpr auto kPreviewSettle = std::chrono::milliseconds(5);
inline constexpr auto kPreviewQuiet = std::chrono::milliseconds(60);
inline constexpr auto kPreviewMaxDelay = std::chrono::milliseconds(500);

class PreviewRunner {
 public:
  // Watches directory, publishes a first build before returning, then
  // rebuilds on its own thread after each change. Failed builds (and
  // the recovery that follows one) are written to log as single lines.
  static Result<std::unique_ptr<PreviewRunner>> Start(const std::string& directory,
                                                      std::shared_ptr<browser::Preview> preview, std::ostream& log);
  // Stops watching and waits for a build under way to end.
  ~PreviewRunner();
  PreviewRunner(const PreviewRunner&) = delete;
  PreviewRunner& operator=(const PreviewRunner&) = delete;

 private:
  PreviewRunner(std::string directory, std::shared_ptr<browser::Preview> preview, std::ostream& log)
      : directory_(std::move(directory)), preview_(std::move(preview)), log_(log) {}
  // Builds once and publishes the outcome.
  void build();
  // Publishes a failure, and writes it unless it repeats the last one.
  void fail(const Error& err);
  void loop();

  const std::string directory_;
  std::shared_ptr<browser::Preview> preview_;
  std::ostream& log_;
  std::unique_ptr<platform::DirectoryWatch> watch_;
  // The last build's failure, written once; empty after a success. Touched
  // by one thread at a time.
  std::string failure_;
  std::thread thread_;
};

}  // namespace zul::cli

#endif  // ZUL_CLI_PREVIEW_RUNNER_H_
