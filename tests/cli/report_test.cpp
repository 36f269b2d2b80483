// inspect, verify and validate on valid and invalid cartridges.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cartridge/cover.h"
#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

// Each test starts from a fresh site made by init and two cartridges built from it:
// signed.zul.png, signed with a new key, and plain.zul.png with no key.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zul({"init", "site"}).status, 0);
    ZulRun key = zul({"keygen", "--out", "key.json"});
    ASSERT_EQ(key.status, 0);
    // The key id is the first line of keygen's output with its first 12 characters removed, up to
    // but not including the newline.
    key_id_ = key.out.substr(12, key.out.find('\n') - 12);
    ASSERT_EQ(zul({"pack", "--cover", "site/cover.png", "--out", "signed.zul.png", "--key", "key.json", "site"}).status,
              0);
    ASSERT_EQ(zul({"pack", "--cover", "site/cover.png", "--out", "plain.zul.png", "site"}).status, 0);
  }
  ZulRun zul(const std::vector<std::string>& args) { return RunZul(args, tmp_.path()); }

  TempDir tmp_;
  std::string key_id_;
};

TEST_F(ReportTest, StatesAndExitStatuses) {
  // The table expects VERIFIED when this value comes before key_id_, just as it does for
  // not-a-key, so only a matching first --trust value gives TRUSTED.
  const std::string other = "ed25519:" + std::string(52, 'A');
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"validate", "plain.zul.png"}, 0, "UNSIGNED\n", ""},
      {{"validate", "signed.zul.png"}, 0, "VERIFIED\n", ""},
      {{"verify", "signed.zul.png"}, 0, "VERIFIED\n", ""},
      {{"verify", "--trust", key_id_, "signed.zul.png"}, 0, "TRUSTED\n", ""},
      {{"verify", "--trust", other, "--trust", key_id_, "signed.zul.png"}, 0, "VERIFIED\n", ""},
      {{"verify", "--trust", "not-a-key", "--trust", key_id_, "signed.zul.png"}, 0, "VERIFIED\n", ""},
      {{"validate", "site/cover.png"}, 3, "NOT_ZUL\n", "NOT_ZUL: ordinary PNG without an zuLT chunk\n"},
      {{"inspect", "a", "b"}, 2, "", "zul: inspect requires exactly one cartridge\n"},
      {{"verify"}, 2, "", "zul: verify requires exactly one cartridge\n"},
      {{"validate", "missing.zul.png"}, 1, "", "zul: open missing.zul.png: no such file or directory\n"},
  };
  // The status codes in the table: 0 for a readable report, 3 when the file is not a usable
  // cartridge, 2 for a wrong argument count, 1 when the file cannot be opened.
  for (const auto& c : cases) {
    ZulRun r = zul(c.args);
    // The command name and last argument label each failure, since several cases share a command.
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.back();
  }
}

// An unusable trust key costs only the trust check: the exit status stays 0, the state stays
// VERIFIED, and the JSON names the error and the failed check.
TEST_F(ReportTest, MalformedTrustKeepsTheReportValid) {
  ZulRun r = zul({"verify", "--json", "--trust", "not-a-key", "signed.zul.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"state\": \"VERIFIED\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"error\": \"INVALID_PUBLIC_KEY\""), std::string::npos);
  // The exact six-space indentation is part of the expectation, so a change in the JSON layout
  // fails here.
  EXPECT_NE(r.out.find("\"name\": \"trust\",\n      \"status\": \"failed\",\n      \"code\": \"INVALID_PUBLIC_KEY\""),
            std::string::npos);
}

TEST_F(ReportTest, InspectOfAnOrdinaryPNG) {
  ZulRun r = zul({"inspect", "site/cover.png"});
  EXPECT_EQ(r.status, 3);
  // Structure fails first, so no hash, cover size or entry count is ever computed and each prints
  // empty or zero.
  EXPECT_EQ(r.out, "state: NOT_ZUL\nH_png: \nH_zip: \nH_cover: \ncover: 0x0\nentries: 0\n");
  EXPECT_EQ(r.err, "NOT_ZUL: ordinary PNG without an zuLT chunk\n");

  ZulRun json = zul({"inspect", "--json", "site/cover.png"});
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(json.err, "") << "the JSON form carries the error; no error line";
  EXPECT_EQ(json.out,
            "{\n  \"state\": \"NOT_ZUL\",\n  \"valid\": false,\n  \"error\": \"NOT_ZUL\",\n"
            "  \"detail\": \"ordinary PNG without an zuLT chunk\",\n  \"checks\": [\n    {\n"
            "      \"name\": \"structure\",\n      \"status\": \"failed\",\n      \"code\": \"NOT_ZUL\"\n"
            "    }\n  ]\n}\n");
}

// A cartridge whose payload has no manifest.json: structure and zip pass,
// the manifest check fails.
TEST_F(ReportTest, InvalidCartridgeStoppedAtTheManifest) {
  // The cartridge is built by hand from the site's cover and a ZIP holding only index.md, so that
  // the manifest is the first check to fail.
  std::ifstream in(tmp_ / "site/cover.png", std::ios::binary);
  std::ostringstream cover;
  cover << in.rdbuf();
  auto normalized = cartridge::NormalizeCover(cover.str());
  ASSERT_TRUE(normalized.has_value());
  auto payload = cartridge::BuildZIP({{"index.md", "# x\n"}}, 0);
  ASSERT_TRUE(payload.has_value());
  auto data = cartridge::BuildPNG(*normalized, *payload);
  ASSERT_TRUE(data.has_value());
  std::ofstream(tmp_ / "bare.zul.png", std::ios::binary) << *data;

  ZulRun r = zul({"inspect", "bare.zul.png"});
  EXPECT_EQ(r.status, 3);
  // H_png hashes the whole file, H_zip the ZIP payload and H_cover the normalized cover; the one
  // ZIP entry gives entries: 1.
  EXPECT_EQ(r.out, "state: INVALID\nH_png: " + cartridge::Hash(*data) + "\nH_zip: " + cartridge::Hash(*payload) +
                       "\nH_cover: " + cartridge::Hash(*normalized) + "\ncover: 320x200\nentries: 1\n");
  EXPECT_EQ(r.err, "INVALID_MANIFEST: manifest.json is absent\n");

  // unpack refuses it with the report status and prints nothing.
  ZulRun u = zul({"unpack", "--out", "bare-out", "bare.zul.png"});
  // The refusal is silent and exits with the report status 3, and no output directory is created.
  EXPECT_EQ(u.status, 3);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, "");
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "bare-out"));
}

TEST_F(ReportTest, InspectShowsTheManifestSummary) {
  ZulRun r = zul({"inspect", "signed.zul.png"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("state: VERIFIED\nH_png: "), std::string::npos);
  // Matching on a substring pins the order of the summary fields while leaving the hash lines
  // free.
  EXPECT_NE(r.out.find("cover: 320x200\nentries: 3\nname: site\ntitle: Zulane publication\nprofile: text\n"
                       "type: page\nversion: 1\nentrypoint: index.md\npublic key: " + key_id_ + "\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ReportTest, OptionsAndGlobalJson) {
  // The global --json does not reach the report commands; their own does.
  ZulRun global = zul({"--json", "validate", "plain.zul.png"});
  EXPECT_EQ(global.out, "UNSIGNED\n");
  ZulRun own = zul({"validate", "--json", "plain.zul.png"});
  // An rfind at position 0 returns 0 only when the output starts with the prefix.
  EXPECT_EQ(own.out.rfind("{\n  \"state\": \"UNSIGNED\",", 0), 0u) << own.out;

  const std::string usage = "Usage: zul inspect [--json] CARTRIDGE.zul.png\n  -json\n    \twrite machine-readable JSON\n";
  ZulRun undefined = zul({"inspect", "-x", "plain.zul.png"});
  EXPECT_EQ(undefined.status, 1);
  // stderr holds the flag error, then the usage text, then zul's own error line, in that order.
  EXPECT_EQ(undefined.err, "flag provided but not defined: -x\n" + usage + "zul: flag provided but not defined: -x\n");
  ZulRun trust = zul({"inspect", "--trust", "k", "plain.zul.png"});
  EXPECT_EQ(trust.status, 1) << "only verify takes --trust";
  ZulRun help = zul({"inspect", "-h"});
  // -h is not an error: it exits 0 and writes the usage text to stderr only.
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, usage);
  EXPECT_EQ(help.out, "");
}

}  // namespace
}  // namespace zul::testing
