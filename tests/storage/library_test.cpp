/*
 * Tests for the storage library handle: first open lays out a private data directory, a damaged
 * catalogue is moved aside and rebuilt from the object store, invalid state files make opening
 * fail without being touched, and refresh reloads what the files hold. FakeEvaluate turns plain
 * byte strings into cartridge records so that rebuilds give known results. LibraryInternals
 * reaches into a handle's locked state, so tests can change records, save them and refresh under
 * the handle's own lock. Each test works in its own TempDir, and some open two handles on one
 * directory to act as separate writers.
 */
#include "storage/library.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/digest.h"
#include "platform/time.h"
#include "storage/state_files.h"
#include "temp_dir.h"

namespace zul::storage {

// The tests' access to a handle's locked internals.
struct LibraryInternals {
  // Runs refresh under the handle's lock, handing it a callback that always returns an empty,
  // successful Status.
  static Status Refresh(Library& lib) {
    return lib.withLock(platform::Context(), [&] { return lib.refresh([]() -> Status { return {}; }); });
  }
  // Unlike ChangeCatalogue, this leaves library_cache_ as it is; tests use it to read records, or
  // to edit records that a save follows.
  static libraryState& Catalogue(Library& lib) { return lib.library_; }
  // What every change in memory does: the file's version is no longer held.
  static libraryState& ChangeCatalogue(Library& lib) {
    lib.library_cache_.forget();
    return lib.library_;
  }
  static identityState& Identities(Library& lib) { return lib.identities_; }
  // Writes the in-memory catalogue and identities under the handle's lock, the way a real change
  // is saved.
  static Status SaveObjectState(Library& lib) {
    return lib.withLock(platform::Context(), [&] { return lib.saveObjectState(); });
  }
};

namespace {

using ::testing::MatchesRegex;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;
using Internals = LibraryInternals;

// Stands in for cartridge evaluation: "CART:<name>:<public key>" is a valid
// cartridge, "BROKEN" cannot be made into a record, anything else fails
// evaluation.
Result<std::optional<Object>> FakeEvaluate(std::string_view bytes, const std::string& source) {
  // A failure here, not an empty result, is what makes a rebuild stop.
  if (bytes == "BROKEN") return Fail("cannot canonicalise manifest");
  // An empty optional means the bytes were evaluated but are no cartridge, so a rebuild leaves
  // them out.
  if (bytes.substr(0, 5) != "CART:") return std::optional<Object>();
  const std::string_view rest = bytes.substr(5);
  // Only the first colon splits: "CART:news:ed25519:KEY" gives name "news" and public key
  // "ed25519:KEY", while "CART:notes:" gives an empty key.
  const size_t colon = rest.find(':');
  CartridgeFacts f;
  // Hashing every byte matches Store's default file name, so a cartridge stored without a name
  // sits under its own hash.
  f.hash = platform::Sha256Hex(bytes);
  f.size = static_cast<int64_t>(bytes.size());
  f.canonical_manifest = std::string(bytes);
  f.manifest = platform::Json::Object();
  f.name = std::string(rest.substr(0, colon));
  f.public_key = std::string(rest.substr(colon + 1));
  f.version = 1;
  return std::optional<Object>(objectFromFacts(f, source, platform::Now()));
}

// Stores bytes in the object store under their hash (or under name).
std::string Store(const Library& lib, const std::string& bytes, std::string hash = "") {
  // The default name is the content's hash; passing a name lets a test store bytes under a hash
  // they do not have.
  if (hash.empty()) hash = platform::Sha256Hex(bytes);
  WriteText(lib.objectPath(hash), bytes);
  return hash;
}

// Lists quarantined copies, meaning names containing ".corrupt-", in one directory only, without
// descending.
std::vector<std::string> CorruptFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
  }
  return names;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The mask keeps permission, setuid, setgid and sticky bits and drops the file-type bits, so a
// directory compares equal to 0700.
mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(LibraryTest, FirstOpenCreatesTheLayout) {
  TempDir dir;
  // The path is normalised: "data/.." cancels and the trailing slash goes, giving dir/zul as the
  // root.
  auto lib = Open(dir / "data/../zul/");
  ASSERT_TRUE(lib) << lib.error().message();
  const std::string root = dir / "zul";
  EXPECT_EQ((*lib)->Root(), root);
  for (const char* sub : {"", "/objects", "/objects/sha256", "/indexes", "/identities", "/keys"}) {
    EXPECT_EQ(Mode(root + sub), 0700u) << sub;
  }
  EXPECT_EQ(Mode(root + "/.lock"), 0600u);
  EXPECT_EQ(Mode(root + "/config.json"), 0600u);
  EXPECT_EQ(ReadText(root + "/indexes/library.json"), "{\n  \"format\": 1,\n  \"objects\": {}\n}\n");
  EXPECT_EQ(ReadText(root + "/identities/known.json"), "{\n  \"format\": 1,\n  \"identities\": {}\n}\n");
  // First open writes only the catalogue and identity files; heads and locations stay absent and
  // Open still succeeds.
  EXPECT_FALSE(std::filesystem::exists(root + "/indexes/heads.json"));
  EXPECT_FALSE(std::filesystem::exists(root + "/indexes/locations.json"));
  EXPECT_EQ((*lib)->Config().data_directory, root);
  // Objects fan out by the hash's first two characters: "abcdef" lands in ab/abcdef.zul.png.
  EXPECT_EQ((*lib)->objectPath("abcdef"), root + "/objects/sha256/ab/abcdef.zul.png");
}

TEST(LibraryTest, SecondOpenWritesNothing) {
  TempDir dir;
  ASSERT_TRUE(Open(dir.path()));
  const std::vector<std::string> files = {dir / "config.json", dir / "indexes/library.json",
                                          dir / "identities/known.json"};
  std::vector<ino_t> before;
  for (const auto& f : files) before.push_back(Inode(f));
  ASSERT_TRUE(Open(dir.path()));
  // Equal inodes show that the second open replaced none of the files with a new one.
  for (size_t i = 0; i < files.size(); i++) EXPECT_EQ(Inode(files[i]), before[i]) << files[i];
}

TEST(LibraryTest, OpenQuarantinesADamagedCatalogueAndRebuildsIt) {
  TempDir dir;
  auto first = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(first);
  const Library& lib = **first;
  const std::string signed_hash = Store(lib, "CART:news:ed25519:KEY");
  const std::string unsigned_hash = Store(lib, "CART:notes:");
  // Stored under 64 'a's rather than its own hash, so the rebuild must leave it out; only two
  // records are expected.
  Store(lib, "CART:other:", std::string(64, 'a'));  // named after another hash
  Store(lib, "not a cartridge");
  WriteText(dir / "objects/sha256/readme.txt", "ignored");
  // Cut off mid-document, so it cannot decode and Open quarantines it.
  const std::string truncated = "{\"format\":1,\"objects\":{";
  WriteText(dir / "indexes/library.json", truncated);

  auto lib2 = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(lib2) << lib2.error().message();
  const auto corrupt = CorruptFiles(dir / "indexes");
  ASSERT_EQ(corrupt.size(), 1u);
  // The quarantined name is the file name, ".corrupt-", then a UTC time down to nanoseconds.
  EXPECT_THAT(corrupt[0], MatchesRegex(R"(library\.json\.corrupt-[0-9]{8}T[0-9]{6}\.[0-9]{9}Z)"));
  EXPECT_EQ(ReadText(dir / ("indexes/" + corrupt[0])), truncated);

  libraryState rebuilt;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &rebuilt));
  ASSERT_EQ(rebuilt.objects.size(), 2u);
  // Rebuilt records are marked "recovered", and the one carrying a public key is verified.
  EXPECT_EQ(rebuilt.objects.at(signed_hash).source, "recovered");
  EXPECT_EQ(rebuilt.objects.at(signed_hash).name, "news");
  EXPECT_TRUE(rebuilt.objects.at(signed_hash).verified);
  EXPECT_EQ(rebuilt.objects.at(unsigned_hash).name, "notes");
  identityState ids;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "identities/known.json"), &ids));
  // Only the signed cartridge's key is learned, and it starts untrusted.
  ASSERT_EQ(ids.identities.size(), 1u);
  EXPECT_FALSE(ids.identities.at("ed25519:KEY").trusted);
}

TEST(LibraryTest, RefreshOfAnOpenHandleReportsADamagedCatalogue) {
  TempDir dir;
  auto lib = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(lib);
  // A valid document followed by more content: refresh reports it with the file's path, but only
  // Open quarantines, so the file stays as it is.
  WriteText(dir / "indexes/library.json", "{\"format\":1,\"objects\":{}} {}");
  auto st = Internals::Refresh(**lib);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), std::string(dir / "indexes/library.json") + ": content after JSON document");
  EXPECT_EQ(ReadText(dir / "indexes/library.json"), "{\"format\":1,\"objects\":{}} {}");
  EXPECT_TRUE(CorruptFiles(dir / "indexes").empty());
}

TEST(LibraryTest, MissingCatalogueIsRebuiltWithoutQuarantine) {
  TempDir dir;
  auto lib = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(lib);
  const std::string hash = Store(**lib, "CART:a:");
  std::filesystem::remove(dir / "indexes/library.json");
  // A running handle's refresh rebuilds it as well.
  ASSERT_TRUE(Internals::Refresh(**lib));
  EXPECT_EQ(Internals::Catalogue(**lib).objects.count(hash), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "indexes/library.json"));
  std::filesystem::remove(dir / "indexes/library.json");
  ASSERT_TRUE(Open(dir.path(), FakeEvaluate));
  EXPECT_NE(ReadText(dir / "indexes/library.json").find(hash), std::string::npos);
  EXPECT_TRUE(CorruptFiles(dir / "indexes").empty());
}

TEST(LibraryTest, CatalogueWithoutFormatIsKeptAside) {
  TempDir dir;
  ASSERT_TRUE(Open(dir.path(), FakeEvaluate));
  // A catalogue without format is moved aside and rebuilt, whereas heads.json without format makes
  // Open fail.
  WriteText(dir / "indexes/library.json", "{\"objects\":{}}");
  ASSERT_TRUE(Open(dir.path(), FakeEvaluate));
  EXPECT_EQ(CorruptFiles(dir / "indexes").size(), 1u);
  EXPECT_EQ(ReadText(dir / "indexes/library.json"), "{\n  \"format\": 1,\n  \"objects\": {}\n}\n");
}

TEST(LibraryTest, RebuildStopsWhenARecordCannotBeMade) {
  TempDir dir;
  auto lib = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(lib);
  Store(**lib, "BROKEN");
  std::filesystem::remove(dir / "indexes/library.json");
  // The evaluator's failure propagates out of Open before anything is written, so no catalogue
  // file appears.
  auto again = Open(dir.path(), FakeEvaluate);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "cannot canonicalise manifest");
  EXPECT_FALSE(std::filesystem::exists(dir / "indexes/library.json"));
}

TEST(LibraryTest, InvalidStateFilesFailOpen) {
  struct Case {
    const char* file;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"indexes/heads.json", R"({"format":2,"heads":{}})", "unsupported or invalid heads.json"},
      {"indexes/heads.json", R"({"format":1,"heads":null})", "unsupported or invalid heads.json"},
      {"indexes/heads.json", R"({"format":1})", "unsupported or invalid heads.json"},
      // No format: not written by the library, so never read as empty.
      {"indexes/heads.json", R"({"heads":null})", "unsupported or invalid heads.json"},
      {"indexes/heads.json", R"({"format":1,"heads":{},"extra":1})", R"(json: unknown field "extra")"},
      {"indexes/locations.json", R"({"format":1,"bindings":null})", "unsupported or invalid locations.json"},
      {"indexes/locations.json", R"({"format":1,"bindings":{},"key_sources":{"k":["v"]}})", nullptr},
      {"identities/known.json", R"({"format":3,"identities":{}})", "unsupported or invalid known.json"},
      {"identities/known.json", "{} {}", "content after JSON document"},
      {"identities/known.json", R"({"format":1,"identities":{"k":{"first_seen":"yesterday"}}})",
       R"(parsing time "yesterday" as RFC 3339: invalid syntax)"},
      {"indexes/library.json", R"({"format":2,"objects":{}})", "unsupported or invalid library.json"},
      {"indexes/library.json", R"({"format":1,"objects":null})", "unsupported or invalid library.json"},
  };
  // A handle that keeps only the catalogue's records checks the other files
  // all the same.
  for (const Case& c : cases) for (Records keep : {Records::kAll, Records::kCatalogue}) {
    // Each case runs for both record modes, and the trace names the file, text and mode of any
    // failure.
    SCOPED_TRACE(std::string(c.file) + " " + c.text + (keep == Records::kAll ? "" : " (catalogue only)"));
    TempDir dir;
    // A first open creates the layout so the bad file is written into existing directories.
    ASSERT_TRUE(Open(dir.path(), FakeEvaluate));
    WriteText(dir / c.file, c.text);
    // The bad file is read on the second open, in the mode under test.
    auto lib = Open(dir.path(), FakeEvaluate, keep);
    if (c.error == nullptr) {
      EXPECT_TRUE(lib) << lib.error().message();
    } else {
      ASSERT_FALSE(lib);
      // A decode error names the file; a wrong format has its fixed text.
      const std::string want = std::string_view(c.error).starts_with("unsupported")
                                   ? std::string(c.error)
                                   : std::string(dir / c.file) + ": " + c.error;
      EXPECT_EQ(lib.error().message(), want);
    }
    EXPECT_EQ(ReadText(dir / c.file), c.text);  // never quarantined or rewritten
  }
}

TEST(LibraryTest, RefreshDropsRecordsAnotherWriterRemoved) {
  TempDir dir;
  auto a = Open(dir.path(), FakeEvaluate);
  auto b = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(a && b);
  Object o;
  o.hash = std::string(64, 'e');
  // Handle b adds a record and an identity and saves them as a second writer.
  Internals::Catalogue(**b).objects[o.hash] = o;
  observeIdentity(Internals::Identities(**b).identities, "ed25519:K", platform::Now());
  ASSERT_TRUE(Internals::SaveObjectState(**b));

  // a's refresh picks up b's saved record.
  ASSERT_TRUE(Internals::Refresh(**a));
  EXPECT_EQ(Internals::Catalogue(**a).objects.count(o.hash), 1u);

  // b then empties both record sets and saves; a's refresh must drop what it held rather than
  // merge it.
  Internals::Catalogue(**b).objects.clear();
  Internals::Identities(**b).identities.clear();
  ASSERT_TRUE(Internals::SaveObjectState(**b));
  ASSERT_TRUE(Internals::Refresh(**a));
  EXPECT_TRUE(Internals::Catalogue(**a).objects.empty());
  EXPECT_TRUE(Internals::Identities(**a).identities.empty());
  ASSERT_TRUE(Internals::SaveObjectState(**a));
  // a's own save therefore cannot bring the removed record back.
  EXPECT_EQ(ReadText(dir / "indexes/library.json").find(o.hash), std::string::npos);
}

// Records that a handle only checked are never written over their file: it
// would lose what the file holds.
TEST(LibraryTest, RecordsOnlyCheckedAreNeverWritten) {
  TempDir dir;
  auto full = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(full);
  observeIdentity(Internals::Identities(**full).identities, "ed25519:K", platform::Now());
  ASSERT_TRUE(Internals::SaveObjectState(**full));
  const std::string known = ReadText(dir / "identities/known.json");

  // A catalogue-only handle never reads identities, so its set is empty.
  auto lean = Open(dir.path(), FakeEvaluate, Records::kCatalogue);
  ASSERT_TRUE(lean);
  EXPECT_TRUE(Internals::Identities(**lean).identities.empty());
  // The save is refused with an error naming the file, and known.json keeps what the full handle
  // wrote.
  auto saved = Internals::SaveObjectState(**lean);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), dir / "identities/known.json" + ": its records were not read before the write");
  EXPECT_EQ(ReadText(dir / "identities/known.json"), known);
}

// A catalogue of many pages is read through a mapping let go of behind the
// decoder: every record arrives, and a copy just written (whose bytes are
// summed while it is read) reads back the same.
TEST(LibraryTest, LargeCatalogueReadsBackWhole) {
  TempDir dir;
  auto writer = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(writer);
  for (int i = 0; i < 6000; i++) {
    Object o;
    // Each hash is i as 64 zero-padded hex digits: 255 becomes 62 zeros then "ff".
    o.hash = fmt::format("{:064x}", i);
    o.title = "Title " + std::to_string(i);
    o.size = i;
    Internals::Catalogue(**writer).objects[o.hash] = o;
  }
  ASSERT_TRUE(Internals::SaveObjectState(**writer));
  // The written file must exceed 2 << 20 bytes, that is 2 MiB, so it spans many pages.
  ASSERT_GT(ReadText(dir / "indexes/library.json").size(), size_t{2} << 20);

  auto reader = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(reader);
  // Whole maps are compared, so every field of every record must read back equal.
  EXPECT_EQ(Internals::Catalogue(**reader).objects, Internals::Catalogue(**writer).objects);
  // A refresh reads the same large file again through the handle's refresh path.
  ASSERT_TRUE(Internals::Refresh(**reader));
  EXPECT_EQ(Internals::Catalogue(**reader).objects.size(), 6000u);
}

TEST(LibraryTest, SaveConfig) {
  TempDir dir;
  auto lib = Open(dir.path());
  ASSERT_TRUE(lib);
  Config c = (*lib)->Config();

  Config moved = c;
  moved.data_directory = "/elsewhere";
  // The data directory cannot be changed through SaveConfig; the error names the current root.
  auto st = (*lib)->SaveConfig(moved);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "config data_directory must remain " + dir.path());

  Config bad = c;
  bad.library_layout = "grid";
  // A layout other than the accepted values is rejected, and the stored configuration stays
  // "list".
  st = (*lib)->SaveConfig(bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid library layout");
  EXPECT_EQ((*lib)->Config().library_layout, "list");

  c.theme = "dark";
  c.persist_history = false;
  // A valid change shows at once on the handle and, after a reopen, from the file.
  ASSERT_TRUE((*lib)->SaveConfig(c));
  EXPECT_EQ((*lib)->Config().theme, "dark");
  auto reopened = Open(dir.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->Config().theme, "dark");
  EXPECT_FALSE((*reopened)->Config().persist_history);
}

TEST(LibraryTest, OpenFailsWhenTheRootIsAFile) {
  TempDir dir;
  WriteText(dir / "file", "x");
  auto lib = Open(dir / "file");
  ASSERT_FALSE(lib);
  // The error carries the failing mkdir and the system's reason.
  EXPECT_EQ(lib.error().message(), "mkdir " + (dir / "file") + ": not a directory");
}

// Sets or unsets environment variables for one scope.
class Env {
 public:
  // Saves the old value, or its absence, before changing it; a null value unsets the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores in reverse, so a variable set twice ends at the value it had before the first Set.
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LibraryTest, DefaultDataDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    const char* explicit_dir;
    const char* zul_data_dir;
    const char* xdg;
    const char* home;
    std::string want;  // "error: " followed by the message for a failure
  };
  // Precedence: an explicit directory, then ZUL_DATA_DIR, then $XDG_CONFIG_HOME/zul, then
  // $HOME/.config/zul. An empty value counts as unset, and relative explicit or ZUL_DATA_DIR paths
  // resolve against the working directory.
  const Case cases[] = {
      {"explicit wins", "/a/b/../c", "/env", "/xdg", "/home", "/a/c"},
      {"explicit relative", "rel", "/env", "/xdg", "/home", cwd + "/rel"},
      {"environment", "", "/env/", "/xdg", "/home", "/env"},
      {"environment relative", "", "data", "/xdg", "/home", cwd + "/data"},
      {"config home", "", "", "/xdg", "/home", "/xdg/zul"},
      {"home", "", nullptr, "", "/home/u", "/home/u/.config/zul"},
      {"relative config home", "", "", "xdg", "/home",
       "error: locate user configuration directory: path in "
       "$XDG_CONFIG_HOME is relative"},
      {"nothing", "", "", nullptr, nullptr,
       "error: locate user configuration directory: neither "
       "$XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Env per case puts all three variables back when the case ends.
    Env env;
    env.Set("ZUL_DATA_DIR", c.zul_data_dir);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    auto got = DefaultDataDirectory(c.explicit_dir);
    // rfind from position 0 tests for the "error: " prefix.
    if (c.want.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ("error: " + got.error().message(), c.want);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(LibraryTest, RefreshRestoresWhatTheFilesHoldAfterAnUnsavedChange) {
  TempDir dir;
  auto lib = Open(dir.path(), FakeEvaluate);
  ASSERT_TRUE(lib);
  Object o;
  o.hash = std::string(64, 'a');
  // The invalid byte is written as U+FFFD and reads back as its UTF-8 bytes EF BF BD.
  o.source = "bad \xff byte";  // written as U+FFFD
  Internals::Catalogue(**lib).objects[o.hash] = o;
  ASSERT_TRUE(Internals::SaveObjectState(**lib));
  ASSERT_TRUE(Internals::Refresh(**lib));
  EXPECT_EQ(Internals::Catalogue(**lib).objects.at(o.hash).source, "bad \xef\xbf\xbd byte");

  // An in-memory change that was never written is gone after a refresh,
  // although the file did not change.
  Internals::ChangeCatalogue(**lib).objects[o.hash].title = "unsaved";
  Internals::ChangeCatalogue(**lib).objects[std::string(64, 'b')] = o;
  Internals::ChangeCatalogue(**lib).conflicts.push_back(Conflict{});
  ASSERT_TRUE(Internals::Refresh(**lib));
  EXPECT_EQ(Internals::Catalogue(**lib).objects.size(), 1u);
  EXPECT_EQ(Internals::Catalogue(**lib).objects.at(o.hash).title, "");
  // Conflicts held only in memory are cleared along with the unsaved records.
  EXPECT_TRUE(Internals::Catalogue(**lib).conflicts.empty());
}

}  // namespace
}  // namespace zul::storage
