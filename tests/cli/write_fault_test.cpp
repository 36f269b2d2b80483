// Every kind of write zul makes goes through the file-system seam: a full
// disk injected into each one fails the command with one clean error line
// and leaves no partial file behind.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/zul_runner.h"
#include "platform/fs.h"

namespace zul::testing {
namespace {

namespace fs = std::filesystem;

// zul in this process, so that the fault injector reaches it.
ZulRun zul(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  ZulRun r;
  r.status = cli::run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Every file beneath root (links included) with its bytes.
std::map<std::string, std::string> files(const std::string& root) {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory() && !e.is_symlink()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    found[e.path().string()] = bytes.str();
  }
  return found;
}

// Clears the injector however a case ends.
struct NoFaults {
  ~NoFaults() { platform::SetFaultInjector({}); }
};

TEST(WriteFaultTest, AFullDiskInEveryKindOfWriteLeavesNothingPartial) {
  TempDir tmp;
  const std::string site = tmp / "site", key = tmp / "key.json", cartridge = tmp / "c.zul.png",
                    lib = tmp / "lib";
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"init", site},
           {"keygen", "--out", key},
           {"pack", "--cover", site + "/cover.png", "--key", key, "--out", cartridge, site},
           {"--data-dir", lib, "library", "list"},
       }) {
    const ZulRun r = zul(step);
    ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
  }

  const struct {
    const char* kind;
    std::vector<std::string> args;
    std::string failing;  // the write that fails is on the path that contains this
    std::string gone;     // a new output that must not exist afterwards
  } cases[] = {
      {"object", {"--data-dir", lib, "import", cartridge}, lib + "/objects/", ""},
      {"state file", {"--data-dir", lib, "config", "set", "offline", "true"}, lib + "/.zul-write-", ""},
      {"key file", {"keygen", "--out", tmp / "keys/new.json"}, tmp / "keys/new.json", ""},
      {"extraction", {"unpack", "--out", tmp / "out", cartridge}, "manifest.json", tmp / "out"},
      {"publication",
       {"publish", "--domain", "news.example", "--key", key, "--out", tmp / "public", cartridge},
       tmp / "public/",
       ""},
      {"init", {"init", tmp / "second"}, tmp / "second/manifest.json", tmp / "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto before = files(tmp.path());
    std::string failed;
    NoFaults reset;
    platform::SetFaultInjector([&](std::string_view op, const std::string& path) {
      if (op != "write" || path.find(c.failing) == std::string::npos) return 0;
      if (failed.empty()) failed = path;
      return ENOSPC;
    });
    const ZulRun r = zul(c.args);
    platform::SetFaultInjector({});

    ASSERT_FALSE(failed.empty()) << "no write reached the seam";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zul: write " + failed + ": no space left on device\n");
    EXPECT_EQ(files(tmp.path()), before);
    if (!c.gone.empty()) {
      EXPECT_FALSE(fs::exists(c.gone));
    }
  }
}

}  // namespace
}  // namespace zul::testing
