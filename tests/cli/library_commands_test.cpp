// import, export and library as a user meets them, each on its own
// temporary data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "identity/key_id.h"
#include "support/test_pki.h"
#include "cli/library_commands.h"
#include "platform/json_record.h"
#include "storage/library.h"


// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

// A first import of an unsigned cartridge reports IDEMPOTENT. A second import with --json and
// --source mirror records the label, and the head's public_key is empty.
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
  // These first 16 characters show the JSON answer opens with the "object" member.
  EXPECT_EQ(r.out.substr(0, 16), "{\n  \"object\": {\n");

  r = Zul({"library"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The text listing is hash, two spaces, name, version, verified flag and byte count.
  EXPECT_EQ(r.out, h + "  news version=1 verified=false bytes=" + std::to_string(cart.size()) + "\n");
  r = Zul({"library", "list"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 29), "{\n  \"objects\": [\n    {\n      ");
  EXPECT_THAT(r.out, HasSubstr("\"source\": \"mirror\""));

  r = Zul({"export", "--out", tmp_ / "plain.zul.png", h});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported " + (tmp_ / "plain.zul.png") + " (" + std::to_string(cart.size()) + " bytes)\n");
  EXPECT_EQ(Slurp(tmp_ / "plain.zul.png"), cart);

  // The "sha256:" prefix is accepted, and the JSON answer gives bytes, path and the prefixed hash.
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
  // An emptied library lists "objects" as null, not as an empty array.
  EXPECT_EQ(r.out, "{\n  \"objects\": null\n}\n");
}

// The JSON listing, written record by record, is the whole value as the
// JSON writer writes it: null for an empty library, then every record.
TEST_F(LibraryCommandsTest, JSONListingIsTheWholeValue) {
  // Builds the expected text through the library API, opening DATA afresh on each call to see the
  // imports so far: null when empty, otherwise an array of every record.
  const auto expected = [&] {
    auto lib = storage::Open(Data());
    EXPECT_TRUE(lib);
    auto objects = (*lib)->List();
    EXPECT_TRUE(objects);
    platform::Json list = platform::Json::Null();
    if (!objects->empty()) list = platform::Json::Array();
    for (const storage::Object& o : *objects) list.push(platform::ToJson(o));
    return platform::WriteJson(platform::Json::Object({{"objects", list}}), platform::JsonStyle::kIndented) + "\n";
  };
  // Runs 0, 1 and 2 cover the null, one-record and two-record listings.
  for (int imported = 0; imported < 3; imported++) {
    SCOPED_TRACE(imported);
    if (imported > 0) Import(Unsigned({.body = "page " + std::to_string(imported)}));
    const ZulRun r = Zul({"library"}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected());
  }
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
  // Usage errors exit 2. With several files, each error is prefixed by its path; a single missing
  // file is not. A PNG that is no cartridge exits 3 silently. --help prints usage to stderr with
  // status 0. An unknown flag prints the flag error, the usage and a zul: line, then exits 1.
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
  // None of the failed imports stored anything.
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
  // The PNG is refused with status 3 and the missing file fails with status 1. The exit status is
  // 3 because it comes first, while the unsigned cartridge in between is still stored.
  r = Zul({"import", png, File("u.zul.png", plain), missing});
  EXPECT_EQ(r.status, 3);  // the first failure is a refused cartridge
  EXPECT_EQ(r.out, Hash(plain) + " news version 1: IDEMPOTENT\n");
  EXPECT_THAT(r.err, MatchesRegex("zul: " + png + ": [A-Z_]+.*\nzul: " + missing + ": open " + missing +
                                  ": no such file or directory\n"));

  // In JSON mode the per-file error goes into the output record and stderr stays empty. p1 is a
  // ROLLBACK because v2 is already the head.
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
  // Removing both objects keeps the high-water mark, so re-importing v1 is still a ROLLBACK.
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
  // The re-imported v1 lists with the publisher's key and verified=true.
  EXPECT_THAT(r.out, HasSubstr(Hash(v1) + " " + pub.Key() + " news version=1 verified=true bytes="));
}

TEST_F(LibraryCommandsTest, ExportAndLibraryFailures) {
  const std::string h = Import(Unsigned());
  std::string upper = h;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string unknown(64, 'a');
  const std::string out = tmp_ / "out.zul.png";
  // Hashes are exact lowercase hex, so the uppercase form is invalid. 64 'a's is well formed but
  // unknown, giving NOT_FOUND. Argument errors exit 2 and lookup errors exit 1.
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
  // No failing export left a file at --out.
  EXPECT_FALSE(std::filesystem::exists(out));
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
  // The hint names head version 1 and the exact version and previous_release that would continue
  // it.
  const std::string hint = "warning: stored, but the accepted head of \"news\" stays version 1 (" + h1 +
                           "); the edition that continues it has \"version\" 2 and \"previous_release\" \"sha256:" +
                           h1 + "\"";
  const std::string promote = "; --accept-unverified-chain makes this one the head all the same";
  // The order matters: next comes last, because after it the head is version 2 and the hint for
  // the earlier cases would change. A conflicting version 1 gets the hint without the promote
  // clause; the unlinked and skipping editions add it.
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

// The library is opened before the action is looked at, so its failure wins
// over a misspelled action.
TEST_F(LibraryCommandsTest, LibraryFailureComesBeforeTheAction) {
  // DATA is made a regular file. library, config and trust must each fail on opening it, with
  // status 1, before the bad action word could give status 2.
  Spit(Data(), "not a directory");
  for (const char* word : {"library", "config", "trust"}) {
    const ZulRun r = Zul({word, "frob"});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_THAT(r.err, HasSubstr("not a directory")) << word;
  }
}

}  // namespace
}  // namespace zul::testing
