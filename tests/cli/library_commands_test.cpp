// import, export, library, config, doctor and trust as a user meets them,
// each on its own temporary data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/zul_runner.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "storage/cartridges.h"
#include "support/test_pki.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

using storage::testing::Edition;
using storage::testing::Publisher;
using storage::testing::Unsigned;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class LibraryCommandsTest : public ::testing::Test {
 protected:
  std::string Data() const { return tmp_ / "data"; }
  std::string ObjectPath(const std::string& hash) const {
    return Data() + "/objects/sha256/" + hash.substr(0, 2) + "/" + hash + ".zul.png";
  }

  // zul --data-dir DATA [--json] args...
  ZulRun Zul(std::vector<std::string> args, bool json = false) const {
    if (json) args.insert(args.begin(), "--json");
    args.insert(args.begin(), {"--data-dir", Data()});
    return RunZul(args);
  }

  // Writes a cartridge file and returns its path.
  std::string File(const std::string& name, const std::string& bytes) const {
    Spit(tmp_ / name, bytes);
    return tmp_ / name;
  }

  // Imports a cartridge file and returns its hash.
  std::string Import(const std::string& bytes) const {
    const ZulRun r = Zul({"import", File(Hash(bytes) + ".zul.png", bytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    return Hash(bytes);
  }

  void RunCases(const std::vector<Case>& cases, bool json = false) const {
    for (const Case& c : cases) {
      std::string joined;
      for (const auto& a : c.args) joined += a + " ";
      const ZulRun r = Zul(c.args, json);
      EXPECT_EQ(r.status, c.status) << joined;
      EXPECT_EQ(r.out, c.out) << joined;
      EXPECT_EQ(r.err, c.err) << joined;
    }
  }

  TempDir tmp_;
};

TEST_F(LibraryCommandsTest, ImportListAndExport) {
  const std::string cart = Unsigned();
  const std::string h = Hash(cart);
  const std::string path = File("site.zul.png", cart);

  ZulRun r = Zul({"import", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, h + " news version 1: IDEMPOTENT\n");
  EXPECT_EQ(r.err, "");

  r = Zul({"import", "--source", "mirror", path}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"hash\": \"" + h + "\""));
  EXPECT_THAT(r.out, HasSubstr("\"source\": \"mirror\""));
  EXPECT_THAT(r.out,
              HasSubstr("  \"disposition\": \"IDEMPOTENT\",\n  \"head\": {\n    \"public_key\": \"\",\n"));
  EXPECT_EQ(r.out.substr(0, 16), "{\n  \"object\": {\n");

  r = Zul({"library"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, h + "  news version=1 verified=false bytes=" + std::to_string(cart.size()) + "\n");
  r = Zul({"library", "list"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 29), "{\n  \"objects\": [\n    {\n      ");
  EXPECT_THAT(r.out, HasSubstr("\"source\": \"mirror\""));

  r = Zul({"export", "--out", tmp_ / "plain.zul.png", h});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported " + (tmp_ / "plain.zul.png") + " (" + std::to_string(cart.size()) + " bytes)\n");
  EXPECT_EQ(Slurp(tmp_ / "plain.zul.png"), cart);

  r = Zul({"export", "--out", tmp_ / "json.zul.png", "sha256:" + h}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"bytes\": " + std::to_string(cart.size()) + ",\n  \"path\": \"" +
                       (tmp_ / "json.zul.png") + "\",\n  \"sha256\": \"sha256:" + h + "\"\n}\n");
  EXPECT_EQ(Slurp(tmp_ / "json.zul.png"), cart);

  // An existing target is never replaced.
  Spit(tmp_ / "taken", "mine");
  r = Zul({"export", "--out", tmp_ / "taken", h});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, MatchesRegex("zul: .*file exists\n"));
  EXPECT_EQ(Slurp(tmp_ / "taken"), "mine");

  r = Zul({"library", "remove", "sha256:" + h});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed object bytes and catalog entry; high-water marks were preserved\n");
  r = Zul({"library"}, true);
  EXPECT_EQ(r.out, "{\n  \"objects\": null\n}\n");
}

TEST_F(LibraryCommandsTest, ImportFailures) {
  const std::string usage =
      "Usage: zul import [--source LABEL] [--accept-unverified-chain] CARTRIDGE.zul.png\n"
      "  -accept-unverified-chain\n"
      "    \tpromote despite an unverified predecessor chain\n"
      "  -source string\n"
      "    \tnon-secret local origin label (default \"local\")\n";
  const std::string png = File("plain.png", storage::testing::Cover());
  const std::string missing = tmp_ / "missing.zul.png";
  RunCases({
      {{"import"}, 2, "", "zul: import requires one local cartridge\n"},
      {{"import", missing, missing + "2"},
       1,
       "",
       "zul: " + missing + ": open " + missing + ": no such file or directory\nzul: " + missing + "2: open " +
           missing + "2: no such file or directory\n"},
      {{"import", "--help"}, 0, "", usage},
      {{"import", "--bogus", "x"},
       1,
       "",
       "flag provided but not defined: -bogus\n" + usage + "zul: flag provided but not defined: -bogus\n"},
      {{"import", missing}, 1, "", "zul: open " + missing + ": no such file or directory\n"},
      // A file that is no cartridge: exit status 3 and nothing printed.
      {{"import", png}, 3, "", ""},
  });
  EXPECT_EQ(Zul({"library"}).out, "");
}

// Several files in one command: one line per file in order, every file
// tried, and the exit status of the first failure.
TEST_F(LibraryCommandsTest, ImportOfSeveralFiles) {
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  const std::string p1 = File("v1.zul.png", v1);
  const std::string p2 = File("v2.zul.png", v2);
  const std::string png = File("plain.png", storage::testing::Cover());
  const std::string missing = tmp_ / "missing.zul.png";

  ZulRun r = Zul({"import", p1, p2});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Hash(v1) + " news version 1: ACCEPTED_HEAD\n" + Hash(v2) + " news version 2: ACCEPTED_HEAD\n");
  EXPECT_EQ(r.err, "");

  const std::string plain = Unsigned();
  r = Zul({"import", png, File("u.zul.png", plain), missing});
  EXPECT_EQ(r.status, 3);  // the first failure is a refused cartridge
  EXPECT_EQ(r.out, Hash(plain) + " news version 1: IDEMPOTENT\n");
  EXPECT_THAT(r.err, MatchesRegex("zul: " + png + ": [A-Z_]+.*\nzul: " + missing + ": open " + missing +
                                  ": no such file or directory\n"));

  r = Zul({"import", missing, p1}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\"file\": \"" + missing + "\",\n    \"error\": \"open "));
  EXPECT_THAT(r.out, HasSubstr("\"disposition\": \"ROLLBACK\""));  // v2 is the head
}

TEST_F(LibraryCommandsTest, RemovedHeadStaysTheHighWaterMark) {
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  const std::string v3 = pub.Pack({.version = 3, .previous = Hash(v2)});
  const std::string p1 = File("v1.zul.png", v1);
  RunCases({
      {{"import", p1}, 0, Hash(v1) + " news version 1: ACCEPTED_HEAD\n", ""},
      {{"import", File("v2.zul.png", v2)}, 0, Hash(v2) + " news version 2: ACCEPTED_HEAD\n", ""},
      {{"library", "remove", Hash(v2)},
       0,
       "removed object bytes and catalog entry; high-water marks were preserved\n",
       ""},
      {{"library", "remove", Hash(v1)},
       0,
       "removed object bytes and catalog entry; high-water marks were preserved\n",
       ""},
      {{"import", p1}, 0, Hash(v1) + " news version 1: ROLLBACK\n", ""},
  });
  EXPECT_THAT(Slurp(Data() + "/indexes/heads.json"), HasSubstr("\"hash\": \"" + Hash(v2) + "\""));
  // A skipped version needs the explicit flag.
  const std::string v4 = pub.Pack({.version = 4, .previous = Hash(v3)});
  const std::string p4 = File("v4.zul.png", v4);
  RunCases({
      {{"import", p4},
       0,
       Hash(v4) + " news version 4: UNVERIFIED_CHAIN\n",
       "warning: stored, but the accepted head of \"news\" stays version 2 (" + Hash(v2) +
           "); the edition that continues it has \"version\" 3 and \"previous_release\" \"sha256:" + Hash(v2) +
           "\"; --accept-unverified-chain makes this one the head all the same\n"},
      {{"import", "--accept-unverified-chain", p4}, 0, Hash(v4) + " news version 4: ACCEPTED_HEAD\n", ""},
  });
  const ZulRun r = Zul({"library"});
  EXPECT_THAT(r.out, HasSubstr(Hash(v1) + " " + pub.Key() + " news version=1 verified=true bytes="));
}

TEST_F(LibraryCommandsTest, ExportAndLibraryFailures) {
  const std::string h = Import(Unsigned());
  std::string upper = h;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string unknown(64, 'a');
  const std::string out = tmp_ / "out.zul.png";
  RunCases({
      {{"export", h}, 2, "", "zul: export requires a hash and --out\n"},
      {{"export", "--out", out}, 2, "", "zul: export requires a hash and --out\n"},
      {{"export", "--out", out, h, "extra"}, 2, "", "zul: export requires a hash and --out\n"},
      {{"export", "--out", out, upper}, 1, "", "zul: invalid object hash\n"},
      {{"export", "--out", out, unknown}, 1, "", "zul: NOT_FOUND\n"},
      {{"library", "list", "x"}, 2, "", "zul: library list takes no arguments\n"},
      {{"library", "verify", "x"}, 2, "", "zul: library verify takes no arguments\n"},
      {{"library", "remove"}, 2, "", "zul: library remove requires an exact hash\n"},
      {{"library", "remove", h, h}, 2, "", "zul: library remove requires an exact hash\n"},
      {{"library", "remove", unknown}, 1, "", "zul: NOT_FOUND\n"},
      {{"library", "remove", "sha256:"}, 1, "", "zul: invalid object hash\n"},
      {{"library", "frob"}, 2, "", "zul: library action must be list, verify, or remove\n"},
      {{"doctor", "x"}, 2, "", "zul: doctor takes no arguments and performs no network connections\n"},
  });
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(LibraryCommandsTest, IntegrityFindings) {
  const std::string carts[] = {Unsigned({.body = "gone"}), Unsigned({.body = "altered"}),
                               Unsigned({.body = "kept"})};
  const std::string gone = Import(carts[0]);
  const std::string altered = Import(carts[1]);
  Import(carts[2]);
  const size_t catalogued_bytes = carts[0].size() + carts[1].size() + carts[2].size();
  std::filesystem::remove(ObjectPath(gone));
  std::filesystem::remove(ObjectPath(altered));
  Spit(ObjectPath(altered), Unsigned({.body = "other bytes"}));
  const std::string stray = Unsigned({.body = "stray"});
  Spit(ObjectPath(Hash(stray)), stray);

  const std::string missing_line =
      "MISSING_OBJECT " + gone + " open " + ObjectPath(gone) + ": no such file or directory\n";
  const std::string altered_line = "OBJECT_HASH_MISMATCH " + altered + " \n";
  const std::string stray_line = "UNINDEXED_OBJECT " + Hash(stray) + " \n";
  // Catalogue findings in hash order, then the stray file.
  const std::string lines =
      gone < altered ? missing_line + altered_line + stray_line : altered_line + missing_line + stray_line;

  ZulRun r = Zul({"library", "verify"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3 integrity issues\n" + lines);
  r = Zul({"library", "verify"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\"path\": \"" + ObjectPath(Hash(stray)) + "\""));
  EXPECT_THAT(r.out, HasSubstr("  ],\n  \"ok\": false\n}\n"));

  r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "objects: 3 (" + std::to_string(catalogued_bytes) +
                " bytes)\nknown identities: 0 (0 trusted)\nintegrity issues: 3\nnetwork consulted: false\n" +
                lines);
  EXPECT_EQ(r.err, "repair: " + Hash(stray) + " is not in the catalogue; add it with: zul --data-dir " + Data() +
                       " import " + ObjectPath(Hash(stray)) + "\nzul: local integrity check failed\n");

  RunCases({
      {{"export", "--out", tmp_ / "a", altered},
       1,
       "",
       "zul: OBJECT_INTEGRITY: stored bytes do not match " + altered + "\n"},
      // The file is gone already: the removal finishes.
      {{"library", "remove", gone},
       0,
       "removed object bytes and catalog entry; high-water marks were preserved\n",
       ""},
      {{"export", "--out", tmp_ / "stray.zul.png", Hash(stray)},
       0,
       "exported " + (tmp_ / "stray.zul.png") + " (" + std::to_string(stray.size()) + " bytes)\n",
       ""},
  });

  // A lost catalogue is rebuilt from the files on the next open.
  std::filesystem::remove(Data() + "/indexes/library.json");
  r = Zul({"library"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"source\": \"recovered\""));
  EXPECT_THAT(r.out, HasSubstr(Hash(stray)));
}

// An object file outside the catalogue, as a writer killed between storing
// and recording it leaves: doctor's repair line, run as printed, fixes it.
TEST_F(LibraryCommandsTest, DoctorsRepairLineCataloguesAStrayObject) {
  Publisher pub;
  const std::string stray = pub.Pack({});
  Import(Unsigned());
  Spit(ObjectPath(Hash(stray)), stray);

  ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  const std::string prefix = "repair: " + Hash(stray) + " is not in the catalogue; add it with: zul ";
  ASSERT_TRUE(r.err.starts_with(prefix)) << r.err;
  std::istringstream words(r.err.substr(prefix.size(), r.err.find('\n') - prefix.size()));
  std::vector<std::string> repair;
  for (std::string w; words >> w;) repair.push_back(w);
  r = RunZul(repair);
  EXPECT_EQ(r.status, 0) << r.err;

  r = Zul({"doctor"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = Zul({"library"}, true);
  EXPECT_THAT(r.out, HasSubstr(Hash(stray)));
}

TEST_F(LibraryCommandsTest, DoctorOnAHealthyLibrary) {
  Publisher pub;
  const std::string signed_cart = pub.Pack({});
  const std::string unsigned_cart = Unsigned();
  Import(signed_cart);
  Import(unsigned_cart);
  ASSERT_EQ(Zul({"trust", "add", pub.Key()}).status, 0);
  const std::string bytes = std::to_string(signed_cart.size() + unsigned_cart.size());
  RunCases({{{"doctor"},
             0,
             "objects: 2 (" + bytes +
                 " bytes)\nknown identities: 1 (1 trusted)\nintegrity issues: 0\nnetwork consulted: false\n",
             ""}});
  RunCases({{{"doctor"},
             0,
             "{\n  \"data_directory\": \"" + Data() +
                 "\",\n  \"issues\": null,\n  \"known_identities\": 1,\n  \"network_consulted\": false,\n"
                 "  \"object_bytes\": " +
                 bytes + ",\n  \"objects\": 2,\n  \"ok\": true,\n  \"trusted_identities\": 1\n}\n",
             ""}},
           true);
}

TEST_F(LibraryCommandsTest, Config) {
  const std::string h(64, 'a');
  const std::string loc = "sha256:" + h;
  const std::string saved = "configuration saved\n";
  RunCases({
      {{"config"},
       0,
       "data directory: " + Data() +
           "\noffline: false\nrequest timeout: 30000 ms\nmaximum redirects: 0\nstorage limit: 1073741824 "
           "bytes\n"
           "local origins: 0\n",
       ""},
      {{"config", "get", "offline"}, 0, "false\n", ""},
      {{"config", "get", "data_directory"}, 0, Data() + "\n", ""},
      {{"config", "get", "known_locations"}, 0, "map[]\n", ""},
      {{"config", "get", "network_policy"}, 0, "{map[] }\n", ""},
      {{"config", "set", "offline", "T"}, 0, saved, ""},
      {{"config", "set", "request_timeout_ms", "+5000"}, 0, saved, ""},
      {{"config", "set", "storage_limit", "0"}, 0, saved, ""},
      {{"config", "add-location", loc, "https://a.test/x"}, 0, saved, ""},
      {{"config", "add-location", loc, "https://a.test/x"}, 0, saved, ""},
      {{"config", "add-local-origin", "https://b.test", "127.0.0.1:8443"}, 0, saved, ""},
      {{"config", "add-local-origin", "https://b.test", "127.0.0.1:9443"}, 0, saved, ""},
      {{"config", "get", "offline"}, 0, "true\n", ""},
      {{"config", "get", "request_timeout_ms"}, 0, "5000\n", ""},
      {{"config", "get", "storage_limit"}, 0, "0\n", ""},
      {{"config", "get", "known_locations"}, 0, "map[" + loc + ":[https://a.test/x https://a.test/x]]\n", ""},
  });
  // set-ca makes the path absolute against the working directory.
  Spit(tmp_ / "roots.pem", TestCA().cert_pem());
  const ZulRun set_ca = RunZul({"--data-dir", Data(), "config", "set-ca", "roots.pem"}, tmp_.path());
  EXPECT_EQ(set_ca.status, 0) << set_ca.err;
  EXPECT_EQ(set_ca.out, saved);
  RunCases({{{"config", "get", "network_policy"},
             0,
             "{map[https://b.test:127.0.0.1:9443] " + (tmp_ / "roots.pem") + "}\n",
             ""}});
  RunCases({{{"config", "get", "offline"}, 0, "{\n  \"offline\": true\n}\n", ""},
            {{"config", "get", "known_locations"},
             0,
             "{\n  \"known_locations\": {\n    \"" + loc +
                 "\": [\n      \"https://a.test/x\",\n"
                 "      \"https://a.test/x\"\n    ]\n  }\n}\n",
             ""}},
           true);

  // Failures leave config.json as it was.
  const std::string before = Slurp(Data() + "/config.json");
  std::vector<Case> failures = {
      {{"config", "show", "x"}, 2, "", "zul: config show takes no arguments\n"},
      {{"config", "get"}, 2, "", "zul: config get requires one key\n"},
      {{"config", "set", "offline"}, 2, "", "zul: config set requires KEY VALUE\n"},
      {{"config", "set-ca"}, 2, "", "zul: config set-ca requires a PEM file\n"},
      {{"config", "add-location", loc},
       2,
       "",
       "zul: config add-location requires sha256:HASH and an exact HTTPS URL\n"},
      {{"config", "add-local-origin", "x"},
       2,
       "",
       "zul: config add-local-origin requires an exact HTTPS origin and IP:port\n"},
      {{"config", "frob"}, 2, "", "zul: unknown config action \"frob\"\n"},
      {{"config", "get", "theme"}, 1, "", "zul: unknown configuration key \"theme\"\n"},
      {{"config", "set", "theme", "dark"},
       1,
       "",
       "zul: configuration key \"theme\" is not editable with config set\n"},
      {{"config", "set", "data_directory", "/x"},
       1,
       "",
       "zul: configuration key \"data_directory\" is not editable with config set\n"},
      {{"config", "set", "maximum_redirects", "1"}, 1, "", "zul: zul/1 does not support HTTP redirects\n"},
      {{"config", "set", "offline", "yes"},
       1,
       "",
       "zul: strconv.ParseBool: parsing \"yes\": invalid syntax\n"},
      {{"config", "set", "request_timeout_ms", "5s"},
       1,
       "",
       "zul: strconv.Atoi: parsing \"5s\": invalid syntax\n"},
      {{"config", "set", "storage_limit", "9223372036854775808"},
       1,
       "",
       "zul: strconv.ParseInt: parsing \"9223372036854775808\": value out of range\n"},
      {{"config", "add-location", h, "https://a.test/y"},
       1,
       "",
       "zul: invalid known-location hash \"" + h + "\"\n"},
  };
  for (int i = 2; i <= 7; i++)
    failures.push_back(
        {{"config", "add-location", loc, "https://a.test/" + std::to_string(i)}, 0, saved, ""});
  failures.push_back({{"config", "add-location", loc, "https://a.test/9"},
                      1,
                      "",
                      "zul: too many known locations for " + loc + "\n"});
  RunCases(failures);
  const std::string after = Slurp(Data() + "/config.json");
  EXPECT_EQ(Zul({"config", "get", "storage_limit"}).out, "0\n");
  EXPECT_THAT(after, HasSubstr("https://a.test/7"));
  EXPECT_THAT(after, ::testing::Not(HasSubstr("https://a.test/9")));
  EXPECT_THAT(before, ::testing::Not(HasSubstr("https://a.test/2")));
}

// An edition that does not continue the head is stored with exit status 0,
// as it must be; standard error says what the head is and what continues it.
TEST_F(LibraryCommandsTest, ImportSaysWhatWouldContinueTheHead) {
  Publisher pub;
  Edition first;
  const std::string v1 = pub.Pack(first);
  const std::string h1 = Import(v1);
  Edition again = first;
  again.body = "a second version 1";
  Edition unlinked;
  unlinked.version = 2;
  unlinked.previous = std::string(64, 'b');
  Edition skipping;
  skipping.version = 3;
  skipping.previous = h1;
  Edition next;
  next.version = 2;
  next.previous = h1;
  const std::string hint = "warning: stored, but the accepted head of \"news\" stays version 1 (" + h1 +
                           "); the edition that continues it has \"version\" 2 and \"previous_release\" \"sha256:" +
                           h1 + "\"";
  const std::string promote = "; --accept-unverified-chain makes this one the head all the same";
  const struct {
    Edition edition;
    std::string disposition, err;
  } cases[] = {
      {again, "VERSION_CONFLICT", hint + "\n"},
      {unlinked, "BRANCH_CONFLICT", hint + promote + "\n"},
      {skipping, "UNVERIFIED_CHAIN", hint + promote + "\n"},
      {first, "IDEMPOTENT", ""},
      {next, "ACCEPTED_HEAD", ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = pub.Pack(c.edition);
    const ZulRun r = Zul({"import", File(Hash(bytes) + ".zul.png", bytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith(": " + c.disposition + "\n"));
    EXPECT_EQ(r.err, c.err) << c.disposition;
  }
}

// A CA file or local origin that every later fetch would refuse is refused
// when it is saved, and doctor finds one that went bad afterwards.
TEST_F(LibraryCommandsTest, ConfigurationThatWouldFailAtTheFirstFetch) {
  const std::string ca = tmp_ / "ca.pem";
  Spit(ca, TestCA().cert_pem());
  Spit(tmp_ / "key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  std::filesystem::create_directories(tmp_ / "dir.pem");
  ASSERT_EQ(Zul({"config", "add-local-origin", "https://a.test", "127.0.0.1:8443"}).status, 0);
  const std::string before = Slurp(Data() + "/config.json");
  RunCases({
      {{"config", "set-ca", tmp_ / "missing.pem"},
       1,
       "",
       "zul: read configured TLS CA: open " + (tmp_ / "missing.pem") + ": no such file or directory\n"},
      {{"config", "set-ca", tmp_ / "key.pem"}, 1, "", "zul: configured TLS CA contains no certificates\n"},
      {{"config", "set-ca", tmp_ / "dir.pem"},
       1,
       "",
       "zul: read configured TLS CA: open " + (tmp_ / "dir.pem") + ": not a regular file\n"},
      {{"config", "add-local-origin", "https://b.test", "localhost:8443"},
       1,
       "",
       "zul: local origin \"https://b.test\" requires a literal IP dial address\n"},
      {{"config", "add-local-origin", "https://b.test/x", "127.0.0.1:8443"},
       1,
       "",
       "zul: invalid exact local origin \"https://b.test/x\"\n"},
  });
  EXPECT_EQ(Slurp(Data() + "/config.json"), before) << "nothing refused is saved";

  RunCases({{{"config", "set-ca", ca}, 0, "configuration saved\n", ""}, {{"doctor"},
             0,
             "objects: 0 (0 bytes)\nknown identities: 0 (0 trusted)\nintegrity issues: 0\nnetwork consulted: false\n",
             ""}});

  // The CA file goes away and config.json is edited by hand.
  std::filesystem::remove(ca);
  std::string config = Slurp(Data() + "/config.json");
  const std::string origin = "\"https://a.test\": \"127.0.0.1:8443\"";
  ASSERT_NE(config.find(origin), std::string::npos) << config;
  config.replace(config.find(origin), origin.size(), "\"https://a.test\": \"a.test:8443\"");
  Spit(Data() + "/config.json", config);
  const ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "objects: 0 (0 bytes)\nknown identities: 0 (0 trusted)\nintegrity issues: 2\n"
                   "network consulted: false\n"
                   "INVALID_TLS_CA " + ca + " read configured TLS CA: open " + ca + ": no such file or directory\n"
                   "INVALID_LOCAL_ORIGIN " + Data() + "/config.json local origin \"https://a.test\" requires a "
                   "literal IP dial address\n");
  EXPECT_EQ(r.err, "zul: local integrity check failed\n");
  const ZulRun json = Zul({"doctor"}, true);
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.out, HasSubstr("\"issues\": [\n    {\n      \"path\": \"" + ca +
                                  "\",\n      \"code\": \"INVALID_TLS_CA\",\n"));
  EXPECT_THAT(json.out, HasSubstr("\"ok\": false"));
}

TEST_F(LibraryCommandsTest, Trust) {
  const std::string key = identity::GenerateKey()->key_id;
  RunCases({
      {{"trust"}, 0, "", ""},
      {{"trust", "remove", key}, 0, key + " trusted=false\n", ""},
      {{"trust", "add", key}, 0, key + " trusted=true\n", ""},
      {{"trust", "add"}, 2, "", "zul: trust add requires a full public key\n"},
      {{"trust", "remove", key, key}, 2, "", "zul: trust remove requires a full public key\n"},
      {{"trust", "add", "ed25519:ABC"},
       1,
       "",
       "zul: identity: INVALID_PUBLIC_KEY: identifier must contain ed25519: and 52 Base32 characters\n"},
      {{"trust", "frob"}, 2, "", "zul: trust action must be list, add, remove, or domain\n"},
      // The domain action resolves; offline, an unknown domain is a miss.
      {{"--offline", "trust", "domain", "site.test", "news"},
       4,
       "",
       "zul: OFFLINE_MISS: no validated local object is available\n"},
  });
  RunCases({{{"trust", "add", key}, 0, key + " trusted=true\n", ""}}, true);

  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
  ZulRun r = Zul({"trust", "list", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, MatchesRegex(key + " trusted=true first_seen=" + time + " last_seen=" + time + "\n"));
  r = Zul({"trust"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("{\n  \"identities\": [\n    {\n      \"public_key\": \"" + key +
                               "\",\n      \"trusted\": true,\n      \"first_seen\": \""));
}

// The library is opened before the action is looked at, so its failure wins
// over a misspelled action.
TEST_F(LibraryCommandsTest, LibraryFailureComesBeforeTheAction) {
  Spit(Data(), "not a directory");
  for (const char* word : {"library", "config", "trust"}) {
    const ZulRun r = Zul({word, "frob"});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_THAT(r.err, HasSubstr("not a directory")) << word;
  }
}

}  // namespace
}  // namespace zul::testing
