#include "cli/preview_runner.h"

#include "cli/output.h"
#include "cli/preview_build.h"

namespace zul::cli {

Result<std::unique_ptr<PreviewRunner>> PreviewRunner::Start(const std::string& directory,
                                                            std::shared_ptr<browser::Preview> preview,
                                                            std::ostream& log) {
  std::unique_ptr<PreviewRunner> runner(new PreviewRunner(directory, std::move(preview), log));
  // Watching first: a change made during the first build is not missed.
  ZUL_ASSIGN_OR_RETURN(runner->watch_, platform::DirectoryWatch::Open(directory));
  runner->build();
  runner->thread_ = std::thread([r = runner.get()] { r->loop(); });
  return runner;
}

PreviewRunner::~PreviewRunner() {
  if (watch_) watch_->Stop();
  if (thread_.joinable()) thread_.join();
}

void PreviewRunner::build() {
  Result<evaluation::Cartridge> built = buildPreview(directory_);
  if (!built) return fail(built.error());
  if (!failure_.empty()) log_ << "preview: built again\n" << std::flush;
  failure_.clear();
  preview_->Publish(std::move(built));
}

void PreviewRunner::fail(const Error& err) {
  if (err.message() != failure_) log_ << "preview: " << display(err.message()) << "\n" << std::flush;
  failure_ = err.message();
  preview_->Publish(Fail(err));
}

// Builds run on this one thread, so they never overlap; changes made while
// one runs are waiting in the watch and start the next.
void PreviewRunner::loop() {
  for (;;) {
    auto changed = watch_->WaitForChange(kPreviewSettle, kPreviewQuiet, kPreviewMaxDelay);
    if (changed && !*changed) return;
    // New subdirectories are watched before they are read.
    Status refreshed = changed ? watch_->Refresh() : Status(Fail(changed.error()));
    if (!refreshed) {
      fail(refreshed.error());
      // A watch that cannot read its events would spin: wait as a save would.
      std::this_thread::sleep_for(kPreviewMaxDelay);
      continue;
    }
    build();
  }
}

}  // namespace zul::cli
