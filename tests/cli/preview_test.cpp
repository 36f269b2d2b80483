// The preview's preparation: the cartridge built in memory is the one pack
// writes for the same directory, and whatever pack refuses, the preview
// refuses with the same message, without writing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "cli/cover.h"
#include "cli/preview_build.h"
#include "cli/zul_runner.h"
#include "platform/fs.h"

namespace zul::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry below dir with its type and, for a file, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      out[rel] = "link " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[rel] = Slurp(e.path());
    } else {
      out[rel] = e.is_directory() ? "dir" : "special";
    }
  }
  return out;
}

class PreviewBuildTest : public ::testing::Test {
 protected:
  std::string Site() const { return tmp_ / "site"; }
  void Init() const { ASSERT_EQ(RunZul({"init", Site()}, tmp_.path()).status, 0); }
  // What pack writes for the site with cover, or its error line without
  // "zul: " and the newline.
  Result<std::string> Pack(const std::string& cover) const {
    const std::string out = tmp_ / ("out" + std::to_string(packs_++) + ".zul.png");
    const ZulRun r = RunZul({"pack", "--cover", cover, "--out", out, Site()}, tmp_.path());
    if (r.status != 0) {
      EXPECT_THAT(r.err, ::testing::StartsWith("zul: "));
      return Fail(r.err.substr(5, r.err.size() - 6));
    }
    return Slurp(out);
  }

  TempDir tmp_;
  mutable int packs_ = 0;
};

TEST_F(PreviewBuildTest, BuildsWhatPackWritesAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Init());
  Spit(Site() + "/guide/intro.md", "# Intro\n\n[home](../index.md)\n");
  const auto before = Snapshot(Site());
  auto built = cli::buildPreview(Site());
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(Snapshot(Site()), before);
  auto packed = Pack(Site() + "/cover.png");
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(built->original, *packed);

  // Without cover.png or manifest.json: the default cover, and the template
  // pack invents from its defaults.
  fs::remove(Site() + "/cover.png");
  fs::remove(Site() + "/manifest.json");
  const std::string cover = tmp_ / "default-cover.png";
  Spit(cover, *cli::makeCover());
  built = cli::buildPreview(Site());
  ASSERT_TRUE(built) << built.error().message();
  packed = Pack(cover);
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(built->original, *packed);
}

TEST_F(PreviewBuildTest, RefusesWhatPackRefusesWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(const std::string& site)> spoil;
  };
  const Case cases[] = {
      {"a link", [&](const std::string& site) {
         Spit(tmp_ / "outside.md", "secret");
         fs::create_symlink(tmp_ / "outside.md", site + "/page.md");
       }},
      {"a link to a directory", [&](const std::string& site) {
         fs::create_directories(tmp_ / "outside-dir");
         fs::create_directory_symlink(tmp_ / "outside-dir", site + "/dir");
       }},
      {"a FIFO", [](const std::string& site) { ASSERT_EQ(::mkfifo((site + "/page.md").c_str(), 0600), 0); }},
      {"a FIFO as the manifest",
       [](const std::string& site) {
         fs::remove(site + "/manifest.json");
         ASSERT_EQ(::mkfifo((site + "/manifest.json").c_str(), 0600), 0);
       }},
      {"a broken manifest", [](const std::string& site) { Spit(site + "/manifest.json", "{bad"); }},
      {"a name the path rules refuse", [](const std::string& site) { Spit(site + "/Notes.md", "# n\n"); }},
      {"a file over 8 MiB", [](const std::string& site) { Spit(site + "/big.md", std::string((8 << 20) + 1, 'a')); }},
      // The walk stops here, before reading the rest into memory.
      {"files over the expanded limit together",
       [](const std::string& site) {
         for (int i = 0; i < 5; i++) Spit(site + "/f" + std::to_string(i) + ".md", std::string(7 << 20, 'a'));
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(Site());
    ASSERT_NO_FATAL_FAILURE(Init());
    c.spoil(Site());
    const auto before = Snapshot(Site());
    auto built = cli::buildPreview(Site());
    ASSERT_FALSE(built) << c.name;
    auto packed = Pack(Site() + "/cover.png");
    ASSERT_FALSE(packed) << c.name;
    EXPECT_EQ(built.error().message(), packed.error().message()) << c.name;
    EXPECT_EQ(Snapshot(Site()), before) << c.name;
  }
}

// A file replaced between the listing and its open is refused, never read:
// the listing saw another file.
TEST_F(PreviewBuildTest, RefusesAFileSwappedDuringTheWalk) {
  ASSERT_NO_FATAL_FAILURE(Init());
  Spit(Site() + "/page.md", "# page\n");
  Spit(tmp_ / "swap.md", "SECRET");
  const std::string page = Site() + "/page.md";
  platform::SetFaultInjector([&](std::string_view op, const std::string& path) {
    if (op == "open" && path == page) std::rename((tmp_ / "swap.md").c_str(), page.c_str());
    return 0;
  });
  auto built = cli::buildPreview(Site());
  platform::SetFaultInjector({});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "open " + page + ": stale file handle");
}

}  // namespace
}  // namespace zul::testing
