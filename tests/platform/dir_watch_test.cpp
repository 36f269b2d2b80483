// Watching a publication tree: a change anywhere in it is seen, a new
// subdirectory is followed after a refresh, and Stop ends every wait.
#include "platform/dir_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

namespace zul::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DirWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zul-watch-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(root_ + "/sub");
    auto w = DirectoryWatch::Open(root_);
    ASSERT_TRUE(w) << w.error().message();
    watch_ = std::move(*w);
    // A wait that a fault leaves hanging ends here rather than hang the suite.
    guard_ = std::thread([this] {
      for (int i = 0; i < 300 && !done_; i++) std::this_thread::sleep_for(milliseconds(100));
      watch_->Stop();
    });
  }
  void TearDown() override {
    done_ = true;
    guard_.join();
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // True when a change was seen (and not a stop).
  bool Changed() {
    auto changed = watch_->WaitForChange(milliseconds(5), milliseconds(20), milliseconds(500));
    EXPECT_TRUE(changed) << changed.error().message();
    return changed && *changed;
  }

  std::string root_;
  std::unique_ptr<DirectoryWatch> watch_;
  std::atomic<bool> done_{false};
  std::thread guard_;
};

TEST_F(DirWatchTest, SeesChangesFollowsNewDirectoriesAndStops) {
  Write("index.md", "# one\n");
  EXPECT_TRUE(Changed());
  Write("sub/page.md", "# two\n");
  EXPECT_TRUE(Changed());

  fs::create_directories(root_ + "/new/deeper");
  EXPECT_TRUE(Changed());
  ASSERT_TRUE(watch_->Refresh());
  Write("new/deeper/page.md", "# three\n");
  EXPECT_TRUE(Changed());

  // A burst of writes is one change.
  for (int i = 0; i < 20; i++) Write("index.md", std::to_string(i));
  EXPECT_TRUE(Changed());

  watch_->Stop();
  EXPECT_FALSE(Changed());
  EXPECT_FALSE(Changed());
}

}  // namespace
}  // namespace zul::platform
