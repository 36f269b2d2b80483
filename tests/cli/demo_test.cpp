// scripts/demo, which make demo runs, as a newcomer meets it: commands that
// can be copied as echoed, the network tried locally through nginx, the
// next edition, a closing summary, and the directory left to explore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

using ::testing::HasSubstr;

bool NetworkPartCanRun() {
  for (const char* tool : {"/usr/sbin/nginx", "/usr/bin/openssl", "/usr/bin/python3"}) {
    if (::access(tool, X_OK) != 0) return false;
  }
  return true;
}

ZulRun Demo(const std::string& dir) {
  return RunProgram("/bin/bash", {ZUL_SOURCE_DIR "/scripts/demo", ZUL_BINARY, dir}, "", {}, 600);
}

TEST(DemoTest, RunsTheMainJobAndLeavesItsDirectory) {
  TempDir tmp;
  const std::string dir = tmp / "demo";
  const ZulRun r = Demo(dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // Echoed as a shell reads them back.
  EXPECT_THAT(r.out, HasSubstr("\n$ zul init --name field-notes --title 'Field notes' site\ninitialized site\n"));
  // The next edition continues the first.
  EXPECT_THAT(r.out, HasSubstr(" field-notes version 2: ACCEPTED_HEAD\n"));
  EXPECT_THAT(r.out, HasSubstr("\nSummary\n"));
  EXPECT_THAT(r.out, HasSubstr("Everything is left in " + dir + " to explore"));
  for (const char* name : {"site/manifest.json", "site.zul.png", "site-2.zul.png", "unpacked/index.md",
                           "exported.zul.png", "library/config.json", "public/.well-known/zul.json"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
  }

  if (!NetworkPartCanRun()) {
    EXPECT_THAT(r.out, HasSubstr("Skipping the network part: missing"));
    return;
  }
  // First contact shows the key for review and stops; accepted, the reader
  // gets edition 1 over TLS from nginx, and update brings edition 2.
  EXPECT_THAT(r.err, HasSubstr("Review this first association, then repeat with --accept-tofu.\n"));
  EXPECT_THAT(r.out, HasSubstr("$ zul --data-dir reader resolve --accept-tofu zul://notes.test/field-notes\n"
                               "zul://notes.test/field-notes\n"));
  EXPECT_THAT(r.out, HasSubstr("$ zul --data-dir reader update zul://notes.test/field-notes\n"
                               "zul://notes.test/field-notes\n"));
  EXPECT_THAT(r.out, HasSubstr("\nversion: 2\nlocation: https://notes.test/zul/"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/reader/config.json"));
  // nginx was stopped: its pid file is gone with it, or names no process.
  std::ifstream pid_file(dir + "/nginx/nginx.pid");
  pid_t pid = 0;
  if (pid_file >> pid) {
    EXPECT_NE(::kill(pid, 0), 0) << "nginx " << pid << " still runs";
  }
}

TEST(DemoTest, RefusesADirectoryThatIsNotEmpty) {
  TempDir tmp;
  std::ofstream(tmp / "kept") << "mine";
  const ZulRun r = Demo(tmp.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "demo: " + tmp.path() + " is not empty; give a new or empty directory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zul::testing
