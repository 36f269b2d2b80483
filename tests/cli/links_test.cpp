// links and discover as a user meets them: a library made with import, the
// human and JSON listings, usage failures and address targets answered from
// the library alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/zul_runner.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "storage/cartridges.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

using storage::testing::Publisher;
using storage::testing::Unsigned;

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// Every file under dir with its bytes and modification time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(
    const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files[e.path().string()] = {s.str(), e.last_write_time()};
  }
  return files;
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// A library holding a signed edition, a plain object and an origin whose
// peers name them, a missing object, an unbound domain and an invalid text.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string signed_bytes = pub_.Pack({.name = "news"});
    head_ = Import(signed_bytes);
    plain_ = Import(Unsigned({.name = "plain"}));
    key_ = pub_.Key().substr(identity::kKeyIdPrefix.size());
    origin_ = Import(
        Unsigned({.name = "origin",
                  .extra = R"(,"peers":["zul://sha256/)" + plain_ + R"(","zul://sha256/)" + absent_ +
                           R"(","zul://key/)" + key_ + R"(/news","zul://unbound.test/news","zul://x"])"}));
  }

  // zul --data-dir DATA args...
  ZulRun Zul(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--data-dir", tmp_ / "data"});
    return RunZul(args);
  }

  std::string Import(const std::string& bytes) const {
    const std::string path = tmp_ / (Hash(bytes) + ".zul.png");
    std::ofstream(path, std::ios::binary) << bytes;
    const ZulRun r = Zul({"import", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return Hash(bytes);
  }

  void RunCases(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      std::string joined;
      for (const auto& a : c.args) joined += a + " ";
      const ZulRun r = Zul(c.args);
      EXPECT_EQ(r.status, c.status) << joined;
      EXPECT_EQ(r.out, c.out) << joined;
      EXPECT_EQ(r.err, c.err) << joined;
    }
  }

  std::string HumanListing() const {
    return "zul://sha256/" + plain_ + " valid=true available=true local=" + plain_ + " \n" + "zul://sha256/" +
           absent_ + " valid=true available=false local=" + absent_ + " \n" + "zul://key/" + key_ +
           "/news valid=true available=true local=" + head_ + " \n" +
           "zul://unbound.test/news valid=true available=false local= \n" +
           "zul://x valid=false available=false local= INVALID_URI\n";
  }

  TempDir tmp_;
  Publisher pub_;
  const std::string absent_ = std::string(64, 'e');
  std::string head_, plain_, origin_, key_;
};

TEST_F(LinksTest, ListsPeersOfTheTarget) {
  const std::string listing = HumanListing();
  RunCases({
      {{"links", origin_}, 0, listing, ""},
      {{"links", "sha256:" + origin_}, 0, listing, ""},
      {{"links", "zul://sha256/" + origin_}, 0, listing, ""},
      {{"links", "zul://sha256/" + origin_ + "/index.md"}, 0, listing, ""},
      {{"discover", origin_}, 0, listing, ""},
      {{"discover", "--accept-tofu", origin_}, 0, listing, ""},
      {{"--offline", "links", origin_}, 0, listing, ""},
      // An object without peers lists nothing.
      {{"links", plain_}, 0, "", ""},
  });
}

TEST_F(LinksTest, JSONListing) {
  ZulRun r = Zul({"--json", "links", origin_});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first =
      "{\n  \"origin_hash\": \"" + origin_ + "\",\n  \"references\": [\n    {\n      \"origin_hash\": \"" +
      origin_ + "\",\n      \"uri\": \"zul://sha256/" + plain_ +
      "\",\n      \"valid\": true,\n      \"available\": true,\n      \"local_hash\": \"" + plain_ +
      "\"\n    },\n";
  EXPECT_EQ(r.out.substr(0, first.size()), first);
  // No local hash when there is none; "error" only for an invalid reference.
  EXPECT_NE(r.out.find("\"uri\": \"zul://unbound.test/news\",\n      \"valid\": true,\n      \"available\": "
                       "false\n    },"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\"uri\": \"zul://x\",\n      \"valid\": false,\n      \"error\": \"INVALID_URI\",\n      "
                 "\"available\": false\n    }\n  ]\n}\n"),
      std::string::npos)
      << r.out;

  r = Zul({"--json", "discover", plain_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"origin_hash\": \"" + plain_ + "\",\n  \"references\": []\n}\n");
}

// A peer reference is the publisher's text: on the terminal a right-to-left
// override would show "x<RLO>gnp.exe" as "xexe.png", so it is written
// escaped. JSON escapes on its own terms and carries the text as it is.
TEST_F(LinksTest, PeerTextReachesTheTerminalEscaped) {
  const std::string hostile =
      Import(Unsigned({.name = "hostile", .extra = R"(,"peers":["zul://x\u202egnp.exe"])"}));
  RunCases({{{"links", hostile}, 0, "zul://x\\u202egnp.exe valid=false available=false local= INVALID_URI\n", ""}});
  const ZulRun json = Zul({"--json", "links", hostile});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"uri\": \"zul://x\xe2\x80\xaegnp.exe\""), std::string::npos) << json.out;
}

TEST_F(LinksTest, UsageAndFailures) {
  const std::string links_usage = "zul: links requires a local hash or ZUL address resolvable offline\n";
  const std::string discover_usage =
      "zul: discover requires one local object or one reference with --fetch\n";
  const std::string discover_options =
      "Usage of discover:\n  -accept-tofu\n    \taccept a first domain/key association with --fetch\n"
      "  -accept-tofu-key string\n    \taccept a first domain/key association with --fetch only for this "
      "reviewed public key\n"
      "  -fetch\n    \tresolve the single supplied reference explicitly\n";
  const std::string offline_miss = "zul: OFFLINE_MISS: no validated local object is available\n";
  RunCases({
      {{"links"}, 2, "", links_usage},
      {{"links", origin_, plain_}, 2, "", links_usage},
      {{"discover"}, 2, "", discover_usage},
      {{"discover", "--fetch"}, 2, "", discover_usage},
      {{"discover", origin_, plain_}, 2, "", discover_usage},
      {{"discover", "--help"}, 0, "", discover_options},
      {{"discover", "-x", origin_},
       1,
       "",
       "flag provided but not defined: -x\n" + discover_options + "zul: flag provided but not defined: -x\n"},
      // links takes no options: the word is an object hash like any other.
      {{"links", "--help"}, 1, "", "zul: NOT_FOUND\n"},
      {{"links", absent_}, 1, "", "zul: NOT_FOUND\n"},
      // Addresses go through a resolver that cannot reach the network,
      // whatever the configuration says.
      {{"links", "zul://key/" + key_ + "/news"}, 0, "", ""},
      {{"discover", "zul://key/" + key_ + "/news"}, 0, "", ""},
      {{"links", "zul://site.test/news"}, 4, "", offline_miss},
      {{"links", "zul://sha256/" + absent_}, 4, "", offline_miss},
      {{"links", "zul://sha256/" + origin_ + "/missing.md"},
       4,
       "",
       "zul: FILE_NOT_FOUND: missing.md is outside the selected object inventory\n"},
      {{"links", "zul://site.test"}, 3, "", "zul: INVALID_URI: INVALID_URI: authority and identifier are required\n"},
      // discover --fetch resolves; offline, an unknown domain is a miss.
      {{"--offline", "discover", "--fetch", "zul://site.test/news"}, 4, "", offline_miss},
      {{"discover", "--fetch", origin_},
       3,
       "",
       "zul: INVALID_URI: INVALID_URI: absolute zul:// URI of at most 512 ASCII bytes required\n"},
  });
}

TEST_F(LinksTest, NothingIsWrittenToTheLibrary) {
  const auto before = Snapshot(tmp_ / "data");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"links", origin_},
           {"--json", "discover", "zul://sha256/" + origin_},
           {"links", "zul://key/" + key_ + "/news"},
           {"--offline", "discover", "--fetch", "zul://site.test/news"},
           {"links", absent_},
       }) {
    Zul(args);
  }
  EXPECT_EQ(Snapshot(tmp_ / "data"), before);
}

}  // namespace
}  // namespace zul::testing
