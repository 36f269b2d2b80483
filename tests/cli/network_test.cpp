// resolve, fetch, update, versions and trust domain against a real HTTPS
// server (nginx on 127.0.0.1 with a CA made for the run) serving hosting
// directories written by `zul publish`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "cli/network_fixture.h"
#include "publishing/index.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

using ::testing::HasSubstr;

// One step of a story: what the server serves next, the command, and what
// it must answer.
struct Step {
  std::string what;
  std::function<void()> prepare;
  std::vector<std::string> args;
  int status = 0;
  std::string out;  // a text the standard output holds
  std::string err;  // a text the standard error holds; empty: it is empty
};

class NetworkCommandsTest : public NetworkTest {
 protected:
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.prepare) s.prepare();
      const ZulRun r = Zul(s.args);
      EXPECT_EQ(r.status, s.status) << s.what << "\n" << r.out << r.err;
      EXPECT_THAT(r.out, HasSubstr(s.out)) << s.what;
      if (s.err.empty()) {
        EXPECT_EQ(r.err, "") << s.what;
      } else {
        EXPECT_THAT(r.err, HasSubstr(s.err)) << s.what;
      }
    }
  }
};

std::string ErrorDocument(const std::string& code) {
  return "{\n  \"error\": {\n    \"code\": \"" + code + "\"\n  }\n}\n";
}

// First use: the review and refusal, nothing persisted, then acceptance,
// then the answer from the library.
TEST_F(NetworkCommandsTest, FirstUse) {
  Author a(tmp_ / "a.json");
  const std::string v1 = a.Pack({.version = 1});
  Author other(tmp_ / "other.json");
  Publish("alpha.test", a, {v1});
  const std::string payload = publishing::ParseIndex(Slurp(IndexFile("alpha.test")), "alpha.test")->payload_hash;
  const std::string review_tail = "Review this first association, then repeat with --accept-tofu.\n";
  // discover --fetch refuses the same way but shows no review.
  const ZulRun discovered = Zul({"discover", "--fetch", "zul://alpha.test/news"});
  EXPECT_EQ(discovered.status, 1);
  EXPECT_EQ(discovered.out, "");
  EXPECT_EQ(discovered.err, "zul: TOFU_REQUIRED: TOFU_REQUIRED\n");
  Run({
      {"refused", nullptr, {"resolve", "zul://alpha.test/news"}, 1, "",
       "domain: alpha.test\npublic key: " + a.Key() + "\nsequence: 1\npayload SHA-256: "},
      {"refused, JSON", nullptr, {"--json", "fetch", "zul://alpha.test/news"}, 1, ErrorDocument("TOFU_REQUIRED"),
       review_tail + "zul: TOFU_REQUIRED: TOFU_REQUIRED\n"},
      {"nothing was bound", nullptr, {"versions", "zul://alpha.test/news"}, 1, "",
       "zul: no accepted domain/key association\n"},
      // Naming the key that was reviewed: another one is refused with the
      // review of what was presented and the command that accepts it.
      {"another key named", nullptr, {"fetch", "--accept-tofu-key", other.Key(), "zul://alpha.test/news"}, 1, "",
       "payload SHA-256: " + payload + "\naccept exactly this key: zul --data-dir " + Data() +
           " resolve --accept-tofu-key " + a.Key() + " zul://alpha.test/news\n" + review_tail +
           "zul: TOFU_REQUIRED: TOFU_REQUIRED\n"},
      {"another key named, discover", nullptr,
       {"discover", "--fetch", "--accept-tofu-key", other.Key(), "zul://alpha.test/news"}, 1, "",
       "accept exactly this key: zul --data-dir " + Data() + " discover --fetch --accept-tofu-key " + a.Key() +
           " zul://alpha.test/news\n"},
      {"another key named, trust domain", nullptr,
       {"trust", "domain", "--accept-tofu-key", other.Key(), "alpha.test", "news"}, 1, "",
       "accept exactly this key: zul --data-dir " + Data() + " trust domain --accept-tofu-key " + a.Key() +
           " alpha.test news\n"},
      {"still nothing bound", nullptr, {"versions", "zul://alpha.test/news"}, 1, "",
       "zul: no accepted domain/key association\n"},
      {"accepted, the reviewed key", nullptr, {"resolve", "--accept-tofu-key", a.Key(), "zul://alpha.test/news"}, 0,
       "zul://alpha.test/news\nhash: " + Hash(v1) + "\nname: news\nversion: 1\nlocation: https://alpha.test/zul/" +
           Hash(v1) + ".zul.png\ncache: false\npublic key: " + a.Key() + "\naccepted head: 1 (" + Hash(v1) +
           ", chain continuous)\n"},
      {"from the library", nullptr, {"fetch", "zul://alpha.test/news"}, 0,
       "location: local:sha256/" + Hash(v1) + "\ncache: true\n"},
      {"versions", nullptr, {"versions", "zul://alpha.test/news"}, 0,
       "head: version 1 hash " + Hash(v1) + " chain continuous\nversion 1 " + Hash(v1) + "\n"},
  });
  EXPECT_TRUE(IsStored(Hash(v1)));
}

// The configured CA file is read within a bound and must hold a
// certificate; both are checked before any request. config set-ca checks the
// file when it is saved, so here it goes bad afterwards.
TEST(ConfiguredCATest, BoundedAndNotEmpty) {
  TempDir tmp;
  const std::string data = tmp / "data";
  const std::string ca = tmp / "ca.pem";
  Spit(ca, TestCA().cert_pem());
  ASSERT_EQ(RunZul({"--data-dir", data, "config", "set-ca", ca}).status, 0);
  struct Case {
    std::string what;
    std::string file;
    std::string err;
  } cases[] = {
      {"no certificate", "not a certificate\n", "zul: configured TLS CA contains no certificates\n"},
      {"one byte too many", std::string(1048577, '#'),
       "zul: read configured TLS CA: " + ca + " exceeds 1048576 bytes\n"},
      // Exactly the bound is read (and then holds no certificate).
      {"exactly the bound", std::string(1048576, '#'), "zul: configured TLS CA contains no certificates\n"},
  };
  for (const Case& c : cases) {
    Spit(ca, c.file);
    const ZulRun r = RunZul({"--data-dir", data, "resolve", "zul://alpha.test/news"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// Misuse, the update usage, and versions of an unsigned object, without a
// server.
TEST(NetworkUsageTest, UsageAndUnsignedVersions) {
  TempDir tmp;
  const std::string data = tmp / "data";
  const std::string plain = storage::testing::Unsigned();
  Spit(tmp / "plain.zul.png", plain);
  ASSERT_EQ(RunZul({"--data-dir", data, "import", tmp / "plain.zul.png"}).status, 0);
  const std::string update_usage =
      "Usage: zul update [--accept-tofu] [--accept-key-change] [--accept-unverified-chain] zul://...\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"resolve"}, 2, "", "zul: an ZUL address is required\n"},
      {{"fetch", "zul://a.test/x", "zul://a.test/y"}, 2, "", "zul: an ZUL address is required\n"},
      {{"update", "--help"}, 0, "", update_usage},
      {{"versions"}, 2, "", "zul: versions requires an ZUL address or exact local hash\n"},
      {{"versions", "sha256:" + Hash(plain)}, 0, "head: version 0 hash  chain \nversion 1 " + Hash(plain) + "\n", ""},
      {{"versions", "zul://sha256/" + Hash(plain)}, 0, "head: version 0 hash  chain \nversion 1 " + Hash(plain) + "\n",
       ""},
      {{"--offline", "resolve", "zul://a.test/x"}, 4, "", "zul: OFFLINE_MISS: no validated local object is available\n"},
      {{"--offline", "update", "zul://sha256/" + Hash(plain)}, 0,
       "warning: immutable object is already present locally; no network request is needed\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--data-dir", data};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ZulRun r = RunZul(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[0];
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[0];
  }
}

// An accepted domain whose index then changes in every way the resolver
// must either follow, refuse, or survive with a warning.
TEST_F(NetworkCommandsTest, IndexChangesAfterAcceptance) {
  Author a(tmp_ / "a.json");
  const std::string v1 = a.Pack({.version = 1});
  const std::string v2 = a.Pack({.version = 2, .previous = Hash(v1)});
  const std::string v2_repacked = a.Pack({.version = 2, .previous = Hash(v1), .method = evaluation::kStore});
  Publish("alpha.test", a, {v1});
  const std::string first_index = Slurp(IndexFile("alpha.test"));
  const std::string update = "zul://alpha.test/news";
  Run({
      {"first use", nullptr, {"resolve", "--accept-tofu", update}, 0, "version: 1\n"},
      {"newer edition", [&] { Publish("alpha.test", a, {v2}); }, {"--json", "update", update}, 0,
       "\"disposition\": \"ACCEPTED_HEAD\""},
      {"same edition in other bytes", [&] { Publish("alpha.test", a, {v2_repacked}); }, {"update", update}, 0,
       "warning: equivalent edition archived without replacing the selected head\n"},
      {"rollback", [&] { Spit(IndexFile("alpha.test"), first_index); }, {"update", update}, 3, "",
       "zul: INDEX_ROLLBACK: INDEX_ROLLBACK\n"},
      {"same sequence, other payload", [&] { Serve("alpha.test", a, {v2}, 3); }, {"--json", "update", update}, 3,
       ErrorDocument("INDEX_CONFLICT"), "zul: INDEX_CONFLICT: INDEX_CONFLICT\n"},
      {"older edition", [&] { Serve("alpha.test", a, {v1}, 9); }, {"update", update}, 0,
       "warning: accepted index sequence 9 announces older edition 1; local head remains 2\n"},
      {"index gone", [&] { std::filesystem::remove(IndexFile("alpha.test")); }, {"--json", "update", update}, 4,
       ErrorDocument("NOT_FOUND"), "zul: NOT_FOUND: GET: HTTP_STATUS: HTTP status 404"},
      {"oversized index", [&] { Spit(IndexFile("alpha.test"), std::string(262145, ' ')); }, {"update", update}, 1,
       "", "zul: NETWORK_POLICY: "},
      {"server gone", [&] { server_->Stop(); }, {"update", update}, 0,
       "warning: index consultation failed; serving the last validated local copy, not an update success\n"},
      {"offline update", nullptr, {"--offline", "update", update}, 0,
       "warning: offline mode; no update was attempted\n"},
      {"offline miss", nullptr, {"--offline", "resolve", "zul://beta.test/news"}, 4, "",
       "zul: OFFLINE_MISS: no validated local object is available\n"},
  });
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

// A domain that now presents another key.
TEST_F(NetworkCommandsTest, KeyChange) {
  Author a(tmp_ / "a.json");
  Author b(tmp_ / "b.json");
  Publish("alpha.test", a, {a.Pack({.version = 1})});
  const std::string by_b = b.Pack({.version = 1});
  Run({
      {"first use", nullptr, {"trust", "domain", "alpha.test", "news"}, 0, "public key: " + a.Key() + "\n"},
      {"changed key", [&] { Serve("alpha.test", b, {by_b}); }, {"update", "zul://alpha.test/news"}, 3, "",
       "zul: DOMAIN_KEY_CHANGED: DOMAIN_KEY_CHANGED: alpha.test changed from " + a.Key() + " to " + b.Key() + "\n"},
      {"moved through the key's address", nullptr,
       {"update", "--accept-key-change", "zul://key/" + a.Key().substr(8) + "/news"}, 3, "",
       "key change accepted: alpha.test moved from " + a.Key() + " to " + b.Key() +
           "\nzul: IDENTITY_MISMATCH\n"},
      {"accepted", nullptr, {"trust", "domain", "--accept-key-change", "alpha.test", "news"}, 0,
       "hash: " + Hash(by_b) + "\n"},
      {"trust domain usage", nullptr, {"trust", "domain", "alpha.test"}, 2, "",
       "zul: trust domain requires DOMAIN and publication NAME\n"},
  });
}

// Index entries whose download is not what the index promised, or which do
// not follow the accepted head.
TEST_F(NetworkCommandsTest, CandidatesRefusedOrKeptAsEvidence) {
  Author a(tmp_ / "a.json");
  const std::string v1 = a.Pack({.version = 1});
  const std::string v2 = a.Pack({.version = 2, .previous = Hash(v1)});
  const std::string branch = a.Pack({.version = 2, .previous = Hash(v2), .body = "branch"});
  const std::string intruder = a.Pack({.version = 2, .previous = Hash(v1), .body = "intruder"});
  Publish("alpha.test", a, {v1});
  const std::string address = "zul://alpha.test/news";
  Run({
      {"first use", nullptr, {"resolve", "--accept-tofu", address}, 0, "version: 1\n"},
      {"wrong bytes",
       [&] {
         Publish("alpha.test", a, {v2});
         Spit(ObjectFile("alpha.test", Hash(v2)), intruder);
       },
       {"update", address}, 3, "", "zul: OBJECT_HASH_MISMATCH: OBJECT_HASH_MISMATCH: expected sha256:"},
      {"branch", [&] { Publish("alpha.test", a, {branch}); }, {"update", address}, 3, "",
       "zul: BRANCH_CONFLICT: candidate does not descend from the accepted head\n"},
      {"branch promoted", nullptr, {"update", "--accept-unverified-chain", address}, 0,
       "accepted head: 2 (" + Hash(branch)},
  });
  EXPECT_FALSE(IsStored(Hash(intruder)));
  EXPECT_TRUE(IsStored(Hash(branch)));
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

// The branch is stored as evidence but its download location is not
// recorded as a source.
TEST_F(NetworkCommandsTest, EvidenceRecordsNoSource) {
  Author a(tmp_ / "a.json");
  const std::string v1 = a.Pack({.version = 1});
  const std::string branch = a.Pack({.version = 2, .previous = Hash(a.Pack({.version = 1, .body = "x"}))});
  Publish("alpha.test", a, {v1});
  ASSERT_EQ(Zul({"resolve", "--accept-tofu", "zul://alpha.test/news"}).status, 0);
  Publish("alpha.test", a, {branch});
  EXPECT_EQ(Zul({"update", "zul://alpha.test/news"}).status, 3);
  EXPECT_TRUE(IsStored(Hash(branch)));
  const std::string locations = Slurp(Data() + "/indexes/locations.json");
  EXPECT_THAT(locations, HasSubstr(Hash(v1) + ".zul.png"));
  EXPECT_THAT(locations, ::testing::Not(HasSubstr(Hash(branch))));
}

// A hash address tries its known locations in order: a 404 is skipped, and
// the location that served the object is recorded.
TEST_F(NetworkCommandsTest, HashSources) {
  Author a(tmp_ / "a.json");
  const std::string v1 = a.Pack({.version = 1});
  const std::string h = Hash(v1);
  Spit(ObjectFile("beta.test", h), v1);
  const std::string missing = "https://alpha.test/zul/" + h + ".zul.png";
  const std::string present = "https://beta.test/zul/" + h + ".zul.png";
  ASSERT_EQ(Zul({"config", "add-location", "sha256:" + h, missing}).status, 0);
  ASSERT_EQ(Zul({"config", "add-location", "sha256:" + h, present}).status, 0);
  const std::string other = std::string(64, 'a');
  Run({
      {"no source", nullptr, {"--json", "resolve", "zul://sha256/" + other}, 4, ErrorDocument("NO_KNOWN_SOURCE"),
       "zul: NO_KNOWN_SOURCE: a hash contains no network location\n"},
      {"second source", nullptr, {"fetch", "zul://sha256/" + h}, 0, "location: " + present + "\ncache: false\n"},
      {"then local", nullptr, {"fetch", "zul://sha256/" + h + "/index.md"}, 0, "cache: true\n"},
      {"missing file", nullptr, {"resolve", "zul://sha256/" + h + "/nope.md"}, 4, "",
       "zul: FILE_NOT_FOUND: nope.md is outside the selected object inventory\n"},
      {"invalid address", nullptr, {"--json", "resolve", "zul://sha256/xyz"}, 3, ErrorDocument("INVALID_URI"),
       "zul: INVALID_URI: INVALID_URI: "},
  });
  EXPECT_THAT(Slurp(Data() + "/indexes/locations.json"), HasSubstr(present));
  EXPECT_THAT(Slurp(Data() + "/indexes/locations.json"), ::testing::Not(HasSubstr(missing)));
}

// One key bound to two domains that announce the same edition in different
// files: one canonical manifest gives a head, two give a conflict; either
// way both files stay stored.
class TwoDomainsTest : public NetworkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoDomainsTest, OneKey) {
  const bool same_manifest = GetParam();
  Author a(tmp_ / "a.json");
  const std::string first = a.Pack({.version = 1});
  const std::string second =
      same_manifest ? a.Pack({.version = 1, .method = evaluation::kStore}) : a.Pack({.version = 1, .body = "other"});
  Publish("alpha.test", a, {first});
  Publish("beta.test", a, {second});
  // Both domains are bound without storing anything: the name is absent.
  for (const char* d : {"alpha.test", "beta.test"}) {
    const ZulRun bound = Zul({"resolve", "--accept-tofu", std::string("zul://") + d + "/absent"});
    EXPECT_EQ(bound.status, 4);
    EXPECT_EQ(bound.err, "zul: NOT_FOUND: publication name is absent from the accepted index\n");
  }
  const ZulRun r = Zul({"--json", "resolve", "zul://key/" + a.Bare() + "/news"});
  if (same_manifest) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"disposition\": \"ACCEPTED_HEAD\""));
  } else {
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, ErrorDocument("VERSION_CONFLICT"));
    EXPECT_EQ(r.err, "zul: VERSION_CONFLICT: canonical manifests differ across accepted sources\n");
  }
  EXPECT_TRUE(IsStored(Hash(first)));
  EXPECT_TRUE(IsStored(Hash(second)));
}

INSTANTIATE_TEST_SUITE_P(Manifests, TwoDomainsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Equivalent" : "Divergent"; });

}  // namespace
}  // namespace zul::testing
