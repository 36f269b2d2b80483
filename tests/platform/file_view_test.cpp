// Mapped views of a file: the bytes are the file's, the bound holds, and a
// file changed under the mapping (truncated, grown, rewritten) never
// crashes the reader and is reported by CheckUnchanged.
#include "platform/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "storage/temp_dir.h"

namespace zul::platform {
namespace {

namespace fs = std::filesystem;

using Temp = storage::testing::TempDir;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FileViewTest, BytesAreTheFilesWithinTheBound) {
  Temp t;
  struct Case {
    size_t size;
    int64_t bound;
    bool mapped;
  } cases[] = {
      {100, 1000, false},          // small files are read
      {300000, 1 << 20, true},     // larger ones mapped
      {300000, 200000, true},      // only the bound is seen; a longer file is not an error
      {0, 1000, false},
  };
  for (const Case& c : cases) {
    const std::string data = Pattern(c.size);
    Write(t / "f", data);
    auto view = ViewAtMost(t / "f", c.bound);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_EQ(view->mapped(), c.mapped) << c.size;
    EXPECT_EQ(view->bytes(), std::string_view(data).substr(0, static_cast<size_t>(c.bound))) << c.size;
    EXPECT_TRUE(view->CheckUnchanged()) << c.size;
  }
}

TEST(FileViewTest, AChangeUnderTheMappingIsReportedNeverACrash) {
  Temp t;
  const std::string path = t / "f";
  const std::string data = Pattern(256 * 1024);
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"truncated", [&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); }},
      {"emptied", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"grown", [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
      {"rewritten in place", [&] {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "X", 1, 100), 1);
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    Write(path, data);
    // A file time that differs from the one the change will leave.
    const struct timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    auto view = ViewAtMost(path, 1 << 20);
    ASSERT_TRUE(view && view->mapped()) << c.name;
    c.change();
    // Every byte stays readable: vanished pages read as zeros.
    size_t zeros = 0;
    for (char ch : view->bytes()) zeros += ch == '\0' ? 1 : 0;
    EXPECT_EQ(zeros > 0, std::string_view(c.name) == "truncated" || std::string_view(c.name) == "emptied")
        << c.name;
    auto checked = view->CheckUnchanged();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message(), path + " changed while it was read") << c.name;
  }
}

TEST(FileViewTest, ViewsOnManyThreadsEachSeeTheirOwnFile) {
  Temp t;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) Write(t / std::to_string(i), Pattern(70000 + static_cast<size_t>(i)));
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        auto view = ViewAtMost(t / std::to_string(i), 1 << 20);
        if (!view || view->bytes() != Pattern(70000 + static_cast<size_t>(i)) || !view->CheckUnchanged()) return;
      }
      ok[static_cast<size_t>(i)] = 1;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(kThreads, 1));
}

// The signal is handed on: the default action kills the process; a
// sanitizer's own handler reports it and exits with a failure status.
bool notSurvived(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

TEST(FileViewDeathTest, AFaultOutsideAnyViewStillEndsTheProcess) {
  Temp t;
  Write(t / "f", Pattern(100000));
  ASSERT_TRUE(ViewAtMost(t / "f", 1 << 20));  // the handler is in place from here on
  EXPECT_EXIT(
      {
        const int fd = ::open((t / "f").c_str(), O_RDONLY);
        auto* p = static_cast<volatile const char*>(::mmap(nullptr, 100000, PROT_READ, MAP_PRIVATE, fd, 0));
        if (::ftruncate(::open((t / "f").c_str(), O_WRONLY), 0) != 0) ::_exit(2);
        (void)p[50000];
        ::_exit(0);
      },
      notSurvived, "");
  EXPECT_EXIT(
      {
        ::raise(SIGBUS);
        ::_exit(0);
      },
      notSurvived, "");
}

}  // namespace
}  // namespace zul::platform
