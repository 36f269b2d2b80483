// library verify and doctor as a user meets them: what they find in a
// damaged library and the repairs they print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "identity/key_id.h"
#include "support/test_pki.h"
#include "cli/library_commands.h"


// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

// Three imported objects are damaged in three ways: one file deleted, one replaced with other
// bytes, and one valid object written where the catalogue has no entry for it. The test then
// checks what verify, doctor, export, remove and a rebuilt catalogue each report.
TEST_F(LibraryCommandsTest, IntegrityFindings) {
  const std::string carts[] = {Unsigned({.body = "gone"}), Unsigned({.body = "altered"}),
                               Unsigned({.body = "kept"})};
  const std::string gone = Import(carts[0]);
  const std::string altered = Import(carts[1]);
  Import(carts[2]);
  // Doctor's byte total uses the sizes recorded at import, so the replaced file's new length and
  // the stray file leave this sum unchanged.
  const size_t catalogued_bytes = carts[0].size() + carts[1].size() + carts[2].size();
  std::filesystem::remove(ObjectPath(gone));
  std::filesystem::remove(ObjectPath(altered));
  Spit(ObjectPath(altered), Unsigned({.body = "other bytes"}));
  const std::string stray = Unsigned({.body = "stray"});
  // The stray file sits at the path its own hash names, so it is a well-formed object that only
  // the catalogue lacks.
  Spit(ObjectPath(Hash(stray)), stray);

  const std::string missing_line =
      "MISSING_OBJECT " + gone + " open " + ObjectPath(gone) + ": no such file or directory\n";
  // Mismatch and unindexed lines end with a space before the newline because their detail field is
  // empty.
  const std::string altered_line = "OBJECT_HASH_MISMATCH " + altered + " \n";
  const std::string stray_line = "UNINDEXED_OBJECT " + Hash(stray) + " \n";
  // Catalogue findings in hash order, then the stray file.
  const std::string lines =
      gone < altered ? missing_line + altered_line + stray_line : altered_line + missing_line + stray_line;

  // Verify exits 0 even when it finds issues; only doctor below turns them into exit status 1.
  ZulRun r = Zul({"library", "verify"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3 integrity issues\n" + lines);
  // With JSON output, the stray finding carries its file path and the document ends with ok set to
  // false.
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
  // The repair hint goes to standard error and is followed by doctor's own failure line.
  EXPECT_EQ(r.err, "repair: " + Hash(stray) + " is not in the catalogue; add it with: zul --data-dir " + Data() +
                       " import " + ObjectPath(Hash(stray)) + "\nzul: local integrity check failed\n");

  // Export refuses the altered object, remove completes for the already deleted one, and the
  // uncatalogued stray can still be exported by its hash.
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
  // The text after "zul " up to the first newline is split on whitespace; this works only while
  // the data directory and object paths contain no spaces.
  std::istringstream words(r.err.substr(prefix.size(), r.err.find('\n') - prefix.size()));
  std::vector<std::string> repair;
  for (std::string w; words >> w;) repair.push_back(w);
  // The repair words already begin with --data-dir, so RunZul is used here rather than Zul, which
  // would add that option a second time.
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
  // Trusting the publisher's key makes doctor report one known identity and one trusted.
  ASSERT_EQ(Zul({"trust", "add", pub.Key()}).status, 0);
  const std::string bytes = std::to_string(signed_cart.size() + unsigned_cart.size());
  RunCases({{{"doctor"},
             0,
             "objects: 2 (" + bytes +
                 " bytes)\nknown identities: 1 (1 trusted)\nintegrity issues: 0\nnetwork consulted: false\n",
             ""}});
  // In the JSON form the keys come out in alphabetical order, and issues is null rather than an
  // empty array when nothing was found.
  RunCases({{{"doctor"},
             0,
             "{\n  \"data_directory\": \"" + Data() +
                 "\",\n  \"issues\": null,\n  \"known_identities\": 1,\n  \"network_consulted\": false,\n"
                 "  \"object_bytes\": " +
                 bytes + ",\n  \"objects\": 2,\n  \"ok\": true,\n  \"trusted_identities\": 1\n}\n",
             ""}},
           true);
}

}  // namespace
}  // namespace zul::testing
