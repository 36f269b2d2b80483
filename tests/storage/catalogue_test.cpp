// Catalogue queries, export, removal and the integrity check, on real
// cartridges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "cartridges.h"
#include "platform/digest.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "temp_dir.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::storage {
namespace {

using testing::Edition;
using ::testing::HasSubstr;
using testing::Publisher;
using testing::ReadText;
using testing::TempDir;
using testing::Unsigned;
using testing::WriteText;

using testing::MustOpen;

// An object's name is the hex SHA-256 of its bytes.
std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// Returns the locally computed hash instead of anything from the result, so later lookups use the
// name the library is expected to store the object under.
std::string Imported(Library& lib, const std::string& bytes) {
  auto r = lib.Import(platform::Context(), bytes, {});
  EXPECT_TRUE(r) << r.error().message();
  return Hash(bytes);
}

// An empty library lists nothing, and Verify succeeds with no issues.
TEST(CatalogueTest, EmptyLibrary) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  auto list = lib->List();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  EXPECT_TRUE(issues.empty());
}

TEST(CatalogueTest, GetListAndExport) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string a = Unsigned({.name = "alpha"});
  const std::string b = Unsigned({.name = "beta"});
  Imported(*lib, a);
  Imported(*lib, b);

  auto list = lib->List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // List returns objects in ascending hash order, and ForEachObject visits them in that same
  // order.
  EXPECT_LT((*list)[0].hash, (*list)[1].hash);
  std::vector<Object> visited;
  ASSERT_TRUE(lib->ForEachObject([&](const Object& o) { visited.push_back(o); }));
  EXPECT_EQ(visited, *list);

  auto got = lib->Get(Hash(b));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->first.original, b);
  EXPECT_EQ(got->first.manifest.name, "beta");
  EXPECT_EQ(got->second.hash, Hash(b));
  // An object imported directly has an empty source; only the rebuilt catalogue below sets
  // "recovered".
  EXPECT_EQ(got->second.source, "");

  auto exported = lib->Export(Hash(a));
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, a);
}

TEST(CatalogueTest, ReadFailures) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string a = Unsigned();
  const std::string h = Imported(*lib, a);
  const std::string unknown(64, 'a');
  std::string upper = h;
  // An upper-case copy of a real hash is refused as invalid rather than folded to lower case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto e = lib->Export(upper);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "invalid object hash");
  e = lib->Export("sha256:" + h);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "invalid object hash");
  e = lib->Export(unknown);
  ASSERT_FALSE(e);
  EXPECT_TRUE(errors::Is(e.error(), NotFound()));
  auto g = lib->Get(unknown);
  ASSERT_FALSE(g);
  EXPECT_TRUE(errors::Is(g.error(), NotFound()));

  // Other bytes under the name: the hash check refuses them.
  std::filesystem::remove(lib->objectPath(h));
  // New bytes under the old name: Export re-hashes what it reads instead of trusting the file
  // name.
  WriteText(lib->objectPath(h), Unsigned({.body = "changed"}));
  e = lib->Export(h);
  ASSERT_FALSE(e);
  EXPECT_TRUE(errors::Is(e.error(), ObjectIntegrity()));
  EXPECT_EQ(e.error().message(), "OBJECT_INTEGRITY: stored bytes do not match " + h);
  g = lib->Get(h);
  ASSERT_FALSE(g);
  EXPECT_TRUE(errors::Is(g.error(), ObjectIntegrity()));

  // Bytes that match their name but are no cartridge: evaluation refuses them.
  const std::string junk = "not a cartridge";
  // Junk stored under its own hash passes the hash check, so the failure comes from cartridge
  // evaluation and is still reported as ObjectIntegrity.
  WriteText(lib->objectPath(Hash(junk)), junk);
  e = lib->Export(Hash(junk));
  ASSERT_FALSE(e);
  EXPECT_TRUE(errors::Is(e.error(), ObjectIntegrity()));
  EXPECT_THAT(e.error().message(), HasSubstr("OBJECT_INTEGRITY: NOT_PNG"));
}

TEST(CatalogueTest, RemoveDeletesFileAndRecordOnly) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  Imported(*lib, v1);
  Imported(*lib, v2);
  // Snapshots taken to show that Remove touches neither the heads index nor the known identities.
  const std::string heads = ReadText(dir / "indexes/heads.json");
  const std::string known = ReadText(dir / "identities/known.json");

  ASSERT_TRUE(lib->Remove(Hash(v2)));
  EXPECT_FALSE(std::filesystem::exists(lib->objectPath(Hash(v2))));
  // Only the file goes; the directory that held it stays.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(lib->objectPath(Hash(v2))).parent_path()));
  EXPECT_EQ(ReadText(dir / "indexes/heads.json"), heads);
  EXPECT_EQ(ReadText(dir / "identities/known.json"), known);
  auto list = lib->List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].hash, Hash(v1));

  // The removed edition stays the high-water mark.
  ASSERT_TRUE(lib->Remove(Hash(v1)));
  // Both editions are gone, yet re-importing v1 is reported as a rollback against v2, because the
  // heads index still records v2.
  auto r = lib->Import(platform::Context(), v1, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->disposition, kRollback);
  EXPECT_EQ(r->head.hash, Hash(v2));

  auto st = lib->Remove(Hash(v2));
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), NotFound()));
  // Remove applies the same bare-hash rule as Export.
  st = lib->Remove("sha256:" + Hash(v1));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid object hash");

  // A catalogued object whose file is gone (a removal interrupted after the
  // delete): the removal finishes, dropping the record.
  std::filesystem::remove(lib->objectPath(Hash(v1)));
  // Remove succeeds when only the record is left, and List is empty afterwards.
  EXPECT_TRUE(lib->Remove(Hash(v1)));
  EXPECT_TRUE(lib->List()->empty());
}

// Every kind of damage at once: the catalogue's findings come first, then
// the walk's.
TEST(CatalogueTest, VerifyFindings) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string missing = Imported(*lib, Unsigned({.body = "missing"}));
  const std::string altered = Imported(*lib, Unsigned({.body = "altered"}));
  const std::string mismatched = Imported(*lib, Unsigned({.body = "mismatched"}));
  const std::string healthy = Imported(*lib, Unsigned({.body = "healthy"}));
  // The removed and altered objects stay in the catalogue while their files are removed or
  // replaced.
  std::filesystem::remove(lib->objectPath(missing));
  std::filesystem::remove(lib->objectPath(altered));
  WriteText(lib->objectPath(altered), Unsigned({.body = "something else"}));

  // A catalogued record whose file is no cartridge, and a record that
  // disagrees with its file, written into the catalogue by hand.
  const std::string junk = "junk bytes";
  const std::string invalid = Hash(junk);
  WriteText(lib->objectPath(invalid), junk);
  libraryState cat;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &cat));
  // The record copied from healthy gets a new hash, so only its junk file is at fault.
  cat.objects[invalid] = cat.objects.at(healthy);
  cat.objects[invalid].hash = invalid;
  // Only the catalogue's version changes, so the file still matches its hash and the finding is an
  // index mismatch.
  cat.objects.at(mismatched).version = 7;
  ASSERT_TRUE(writeAtomicJSON(dir / "indexes/library.json", cat));

  // Files the catalogue lacks: a valid cartridge, junk under a hash name,
  // and files whose names are no hash.
  const std::string stray = Unsigned({.body = "stray"});
  const std::string stray_path = lib->objectPath(Hash(stray));
  WriteText(stray_path, stray);
  // A hash-named file with junk inside is reported as unindexed, while notes.txt, whose name is no
  // hash, is not reported, as the count of six shows.
  const std::string bare_junk(64, 'e');
  WriteText(dir / "objects/sha256/ee/" + bare_junk, "x");
  WriteText(dir / "objects/sha256/ee/notes.txt", "x");

  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  std::map<std::string, Issue> by_hash;
  for (const Issue& i : issues) by_hash[i.hash] = i;
  // Four catalogue findings (missing, altered, invalid, mismatched) and two unindexed files.
  ASSERT_EQ(issues.size(), 6u);
  EXPECT_EQ(by_hash[missing].code, kMissingObject);
  EXPECT_THAT(by_hash[missing].detail, HasSubstr("no such file or directory"));
  EXPECT_EQ(by_hash[altered].code, kObjectHashMismatch);
  EXPECT_EQ(by_hash[altered].detail, "");
  EXPECT_EQ(by_hash[invalid].code, kInvalidObject);
  EXPECT_THAT(by_hash[invalid].detail, HasSubstr("NOT_PNG"));
  EXPECT_EQ(by_hash[mismatched].code, kIndexMismatch);
  EXPECT_EQ(by_hash.count(healthy), 0u);
  // The catalogue's findings take the first four places.
  for (int i = 0; i < 4; i++) EXPECT_NE(issues[i].code, kUnindexedObject) << i;
  // Which of the two walk findings comes first depends on the stray's hash.
  std::set<std::pair<std::string, std::string>> unindexed = {{issues[4].hash, issues[4].path},
                                                             {issues[5].hash, issues[5].path}};
  EXPECT_EQ(unindexed, (std::set<std::pair<std::string, std::string>>{
                           {Hash(stray), stray_path}, {bare_junk, dir / "objects/sha256/ee/" + bare_junk}}));
  EXPECT_EQ(issues[4].code, kUnindexedObject);
  EXPECT_EQ(issues[5].code, kUnindexedObject);

  // The stray cartridge can be exported, and a rebuilt catalogue takes it in.
  EXPECT_TRUE(lib->Export(Hash(stray)));
  // Without library.json, opening the library rebuilds the catalogue from the object files, and
  // the stray is taken in with source "recovered".
  std::filesystem::remove(dir / "indexes/library.json");
  lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  auto got = lib->Get(Hash(stray));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->second.source, "recovered");
}

TEST(CatalogueTest, IssueJsonForm) {
  // Fields appear in the order hash, path, code, detail. An empty hash and path are left out of
  // the JSON, but the detail is written even when empty.
  const Issue with_path{"abc", "/x/abc.zul.png", "UNINDEXED_OBJECT", ""};
  EXPECT_EQ(platform::WriteJson(platform::ToJson(with_path), platform::JsonStyle::kCompact),
            R"({"hash":"abc","path":"/x/abc.zul.png","code":"UNINDEXED_OBJECT","detail":""})");
  const Issue bare{"", "", "MISSING_OBJECT", "open x: no such file or directory"};
  EXPECT_EQ(platform::WriteJson(platform::ToJson(bare), platform::JsonStyle::kCompact),
            R"({"code":"MISSING_OBJECT","detail":"open x: no such file or directory"})");
}

}  // namespace
}  // namespace zul::storage
