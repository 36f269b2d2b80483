// publish and index as a publisher meets them: a key file, cartridge files
// and an output directory, through build/zul.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/zul_runner.h"
#include "identity/key_file.h"
#include "publishing/index.h"
#include "publishing/fixtures.h"

namespace zul::testing {
namespace {

using publishing::testing::Cartridge;
using publishing::testing::ReadText;
using publishing::testing::WriteText;
using ::testing::StartsWith;

// Every publish and index command below is given this domain, and IndexOf checks the written index
// against it when parsing.
const std::string kDomain = "news.example";

// Each test gets its own temporary directory holding a key file and three cartridge files; Publish
// runs the CLI against them, and IndexOf reads back what it wrote.
class PublishCommandTest : public ::testing::Test {
 protected:
  // The key written to key.json is the one kept in key_, so tests can compare printed key ids with
  // key_.key_id. unsigned.zul.png is made with no key as its third argument, and publishing it is
  // refused with IDENTITY_MISMATCH.
  void SetUp() override {
    key_ = publishing::testing::Key();
    ASSERT_TRUE(identity::WriteKey(tmp_ / "key.json", key_.private_key));
    WriteText(tmp_ / "news.zul.png", Cartridge("news"));
    WriteText(tmp_ / "blog.zul.png", Cartridge("blog"));
    WriteText(tmp_ / "unsigned.zul.png", Cartridge("news", 1, std::nullopt));
  }

  // zul [--json] publish --domain news.example --key KEY --out DIR cartridges...
  ZulRun Publish(const std::string& dir, const std::vector<std::string>& names, bool json = false,
                 const std::string& word = "publish") const {
    std::vector<std::string> args;
    if (json) args.push_back("--json");
    // The sign action is spelled "index sign", so that word needs "index" in front of it, while
    // --json is a global flag and comes before both. For example, Publish(dir, {"news.zul.png"},
    // false, "sign") runs "zul index sign --domain news.example --key …/key.json --out dir
    // …/news.zul.png".
    if (word == "sign") args.push_back("index");
    args.insert(args.end(), {word, "--domain", kDomain, "--key", tmp_ / "key.json", "--out", dir});
    // Names are taken relative to the test's temporary directory.
    for (const std::string& n : names) args.push_back(tmp_ / n);
    return RunZul(args);
  }

  // A parse failure is recorded without stopping the test, and an empty Index comes back so the
  // caller's checks still run and fail.
  publishing::Index IndexOf(const std::string& dir) const {
    auto index = publishing::ParseIndex(ReadText(dir + "/.well-known/zul.json"), kDomain);
    EXPECT_TRUE(index) << index.error().message();
    return index.value_or(publishing::Index{});
  }

  TempDir tmp_;
  identity::KeyPair key_;
};

TEST_F(PublishCommandTest, PublishInspectAndVerify) {
  const std::string site = tmp_ / "site";
  ZulRun r = Publish(site, {"news.zul.png", "blog.zul.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "published 2 objects for news.example; index sequence 1\nNo remote deployment was performed.\n");
  EXPECT_EQ(r.err, "");

  // The payload hash is read from the written index rather than fixed here, so this check only
  // ties the printed value to the file.
  r = RunZul({"index", "inspect", "--domain", kDomain, site});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "domain: news.example\npublic key: " + key_.key_id +
                       "\nsequence: 1\ncartridges: 2\npayload SHA-256: " + IndexOf(site).payload_hash + "\n");

  r = RunZul({"index", "verify", "--domain", kDomain, site});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "verified 2 objects for news.example at sequence 1\n");

  // The single-dash "-domain=value" form is accepted as well as "--domain value".
  r = RunZul({"--json", "index", "verify", "-domain=" + kDomain, site});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"domain\": \"news.example\",\n  \"sequence\": 1,\n  \"objects\": 2,\n  \"payload_hash\": \"" +
                       IndexOf(site).payload_hash + "\"\n}\n");

  // index sign is publish; the next publication increments the sequence.
  r = Publish(site, {"news.zul.png"}, false, "sign");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "published 1 objects for news.example; index sequence 2\nNo remote deployment was performed.\n");
}

// publish --json prints the same document that index inspect --json prints for the index it wrote,
// signature and payload hash included.
TEST_F(PublishCommandTest, JsonOfPublishAndInspectAreTheSame) {
  const std::string site = tmp_ / "site";
  const ZulRun published = Publish(site, {"news.zul.png"}, true);
  ASSERT_EQ(published.status, 0) << published.err;
  const ZulRun inspected = RunZul({"--json", "index", "inspect", "--domain", kDomain, site});
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_EQ(published.out, inspected.out);
  EXPECT_THAT(published.out, StartsWith("{\n  \"payload\": {\n    \"protocol\": \"zul/1\",\n    \"domain\": "
                                        "\"news.example\",\n    \"public_key\": \"" +
                                        key_.key_id + "\",\n    \"sequence\": 1,\n    \"cartridges\": [\n"));
  EXPECT_THAT(published.out, ::testing::HasSubstr("\n  \"payload_sha256\": \"" + IndexOf(site).payload_hash +
                                                  "\",\n  \"signature\": \"" + IndexOf(site).signature + "\"\n}\n"));
}

TEST_F(PublishCommandTest, ReportsMisuseAndFailures) {
  const std::string site = tmp_ / "site";
  const std::string empty = tmp_ / "empty";
  std::filesystem::create_directories(empty);
  // Missing required flags and a cartridge count outside 1..256 all get this one usage line.
  const std::string publish_usage = "zul: publish requires --domain, --key, --out, and 1..256 cartridges\n";
  std::vector<std::string> too_many = {"publish", "--domain", kDomain, "--key", tmp_ / "key.json", "--out", site};
  // 257 copies, one past the upper limit, while the case before passes none.
  for (int i = 0; i < 257; i++) too_many.push_back(tmp_ / "news.zul.png");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"publish"}, 2, publish_usage},
      {{"publish", "--domain", kDomain, "--key", tmp_ / "key.json", "--out", site}, 2, publish_usage},
      {{"index", "sign", "--key", tmp_ / "key.json", "--out", site, tmp_ / "news.zul.png"}, 2, publish_usage},
      {too_many, 2, publish_usage},
      {{"index"}, 2, "zul: index action must be sign, inspect, or verify\n"},
      {{"index", "verify", site}, 2, "zul: index verify requires --domain and a publication directory\n"},
      {{"index", "inspect", "--domain", kDomain}, 2, "zul: index inspect requires --domain and a publication directory\n"},
      {{"index", "list", "--domain", kDomain, site}, 2, "zul: index action must be sign, inspect, or verify\n"},
      {{"index", "inspect", "--domain", kDomain, empty}, 1,
       "zul: open " + empty + "/.well-known/zul.json: no such file or directory\n"},
      {{"publish", "--domain", kDomain, "--key", tmp_ / "key.json", "--out", site, tmp_ / "unsigned.zul.png"}, 1,
       "zul: IDENTITY_MISMATCH: every published cartridge must use the index key\n"},
      {{"publish", "--domain", kDomain, "--key", tmp_ / "none.json", "--out", site, tmp_ / "news.zul.png"}, 1,
       "zul: lstat " + (tmp_ / "none.json") + ": no such file or directory\n"},
  };
  // Misuse exits with 2 and a refused operation with 1. In both cases stdout stays empty and
  // stderr holds exactly one "zul: " line.
  for (const Case& c : cases) {
    // The label is the first two arguments, or just the command when it is alone.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const ZulRun r = RunZul(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // None of the refused runs created the output directory.
  EXPECT_FALSE(std::filesystem::exists(site));

  // A second publication at the same sequence is a rollback.
  ASSERT_EQ(Publish(site, {"news.zul.png"}).status, 0);
  // An explicit --sequence equal to the existing one (1 after the publication above) is refused,
  // not overwritten.
  const ZulRun r = RunZul({"publish", "--sequence", "1", "--domain", kDomain, "--key", tmp_ / "key.json", "--out",
                           site, tmp_ / "news.zul.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: INDEX_ROLLBACK: new sequence must exceed 1\n");
}

// publish lists exactly the cartridges given, as it must; what the new
// index withdraws from readers is named on standard error.
TEST_F(PublishCommandTest, WarnsAboutPublicationsTheNewIndexWithdraws) {
  const std::string news1 = ReadText(tmp_ / "news.zul.png");
  // news2 is "news" at version 2. news-other is a differently built cartridge that, by the
  // expected warning, is also listed as "news" version 1, so it is the same name and version with
  // other content.
  WriteText(tmp_ / "news2.zul.png", Cartridge("news", 2, key_.private_key, news1));
  storage::testing::Edition other;
  other.body = "changed";
  WriteText(tmp_ / "news-other.zul.png", storage::testing::PackEdition(other, key_.private_key));
  const struct {
    std::vector<std::string> before, after;
    std::string err;
  } cases[] = {
      {{"news.zul.png", "blog.zul.png"},
       {"news.zul.png"},
       "warning: the new index no longer lists \"blog\" (version 1 in the previous index): publish lists exactly "
       "the cartridges given, so give its cartridge again to keep it\n"},
      {{"news2.zul.png"},
       {"news.zul.png"},
       "warning: the new index lists \"news\" at version 1, below version 2 in the previous index\n"},
      {{"news.zul.png"},
       {"news-other.zul.png"},
       "warning: the new index lists \"news\" version 1 as another cartridge than the previous index did; readers "
       "that hold the earlier one keep it (changed content needs a higher version)\n"},
      {{"news.zul.png"}, {"news2.zul.png", "blog.zul.png"}, ""},
      {{"news.zul.png", "blog.zul.png"}, {"blog.zul.png", "news.zul.png"}, ""},
  };
  // Each case gets a fresh site directory, so the previous index is exactly the "before"
  // publication.
  int n = 0;
  for (const auto& c : cases) {
    const std::string site = tmp_ / ("site" + std::to_string(n++));
    SCOPED_TRACE(site);
    ASSERT_EQ(Publish(site, c.before).status, 0);
    const ZulRun r = Publish(site, c.after);
    // Withdrawals are only warned about: publish still succeeds with status 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("published " + std::to_string(c.after.size()) + " objects"));
    EXPECT_EQ(r.err, c.err);
    // Whatever the warnings, the new index lists only the cartridges given. A higher version plus
    // an added cartridge, or the same set in another order, warns about nothing.
    EXPECT_EQ(IndexOf(site).payload.cartridges.size(), c.after.size()) << "the index is the one asked for";
  }
}

// An index is a peer's text; its refusal names what it found, and a raw
// control byte there must not reach the terminal as one. Each byte below
// follows a backslash inside a string, where the reader stops with
// "invalid escape".
TEST_F(PublishCommandTest, HostileIndexTextInTheErrorLineIsEscaped) {
  // Each case pairs a raw byte with the escaped form the error line must show in its place.
  const struct {
    std::string byte, shown;
  } cases[] = {
      {"\x1b", "\\x1b"},
      {"\r", "\\x0d"},
      {"\n", "\\x0a"},
      {std::string(1, '\0'), "\\x00"},
      {"\x7f", "\\x7f"},
  };
  for (const auto& c : cases) {
    const std::string site = tmp_ / "hostile";
    // The written index is {"payload":{"protocol":"zul/1\<byte>"}}, so the byte follows a
    // backslash inside a string. For ESC the reader stops with "invalid escape \x1b".
    WriteText(site + "/.well-known/zul.json", R"({"payload":{"protocol":"zul/1\)" + c.byte + R"("}})");
    const ZulRun r = RunZul({"index", "inspect", "--domain", kDomain, site});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::EndsWith("invalid escape \\" + c.shown + "\n")) << c.shown;
    // The length 4 is needed because the literal holds a NUL, which would otherwise end it early.
    EXPECT_EQ(r.err.find_first_of(std::string("\x1b\r\0\x7f", 4)), std::string::npos);
    // The only newline is the final one, so an embedded "\n" from the index cannot split the
    // message into a second line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  }
}

TEST_F(PublishCommandTest, UsageTexts) {
  const std::string publish_usage =
      "Usage: zul publish --domain news.example --key IDENTITY.json --out PUBLIC_DIR CARTRIDGE...\n";
  // The two help spellings, for publish and for index sign, must print the same publish usage.
  const std::vector<std::vector<std::string>> help_requests = {{"publish", "-h"}, {"index", "sign", "--help"}};
  for (const std::vector<std::string>& args : help_requests) {
    const ZulRun r = RunZul(args);
    // Help exits with 0 but still writes the usage to stderr, with the --sequence flag's
    // description among the flags.
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, StartsWith(publish_usage));
    EXPECT_THAT(r.err, ::testing::HasSubstr("index sequence; default increments the existing index"));
  }
  // An unknown flag exits with 1 rather than 2. Stderr carries the flag parser's message, the
  // subcommand's flag list, and then the usual "zul: " line repeating the error.
  const ZulRun r = RunZul({"index", "inspect", "-x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "flag provided but not defined: -x\nUsage of index inspect:\n  -domain string\n    \texpected canonical "
            "domain (required)\nzul: flag provided but not defined: -x\n");
}

}  // namespace
}  // namespace zul::testing
