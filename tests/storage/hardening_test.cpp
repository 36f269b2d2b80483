// The library against a hostile local file system: state files it did not
// write, interrupted removals, damaged objects, planted links and unsafe
// modes, huge files, stale temporaries and tampered sizes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cartridges.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "storage/data_directory.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::storage {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::MustOpen;
using testing::Publisher;
using testing::ReadText;
using testing::TempDir;
using testing::Unsigned;
using testing::WriteText;

// Hex SHA-256 of the bytes: the key that objectPath, Remove and the catalogue use for an object.
std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// Empty for a success, so a case whose expected message is empty reads as "accepted"; otherwise
// the error's message text.
std::string Message(const Status& st) { return st ? "" : st.error().message(); }

// Clears the fault injector however a test ends.
struct NoFaults {
  // An ASSERT returns from the test early, so resetting in a destructor is what keeps the injector
  // from staying set for later tests in the same process.
  ~NoFaults() { platform::SetFaultInjector({}); }
};

// Each case plants, after a normal import and trust mark, a state file that is well-formed JSON
// but not of a form the library accepts, and checks that every operation stops on it with the same
// message.
TEST(HardeningTest, StateFilesWithoutFormatAreRefusedNeverOverwritten) {
  struct Case {
    // Path relative to the data directory, the text planted there and the message every operation
    // must then report.
    const char* file;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"indexes/heads.json", "{}", "unsupported or invalid heads.json"},
      {"indexes/heads.json", "null", "unsupported or invalid heads.json"},
      {"indexes/heads.json", R"({"heads":{"k/n":{"version":3}}})", "unsupported or invalid heads.json"},
      {"identities/known.json", "{}", "unsupported or invalid known.json"},
      {"identities/known.json", R"({"identities":{}})", "unsupported or invalid known.json"},
      {"indexes/locations.json", "null", "unsupported or invalid locations.json"},
  };
  // A fresh directory and publisher per case, so a file planted by one case cannot affect the
  // next.
  for (const Case& c : cases) {
    TempDir dir;
    Publisher pub;
    const std::string v1 = pub.Pack({.version = 1});
    // v2 links back to v1, so once v2 is head, importing v1 would be a rollback if the state could
    // be read.
    const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->Import(platform::Context(), v2, {}));
    // Records a trust mark, which the later SetTrusted(false) would clear if it were allowed to
    // run.
    ASSERT_TRUE(lib->SetTrusted(pub.Key(), true));
    // Planted after the handle opened, so the failures below show that each operation reads the
    // state files again instead of using what Open loaded.
    WriteText(dir / c.file, c.text);

    // Every later operation fails naming the file; nothing rewrites it, so
    // the older edition cannot become the head and no trust mark is lost.
    auto imported = lib->Import(platform::Context(), v1, {});
    ASSERT_FALSE(imported) << c.file << " " << c.text;
    EXPECT_EQ(imported.error().message(), c.message);
    // Even when only heads.json is bad, a call that changes only trust fails too: one bad state
    // file blocks operations on all of them.
    EXPECT_EQ(Message(lib->SetTrusted(pub.Key(), false)), c.message);
    std::vector<Issue> issues;
    // Verify returns the problem as its own error instead of listing it among the issues.
    EXPECT_EQ(Message(lib->Verify(&issues)), c.message);
    auto reopened = Open(dir.path());
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().message(), c.message);
    // Byte-for-byte the planted text after all four attempts: no operation rewrote it.
    EXPECT_EQ(ReadText(dir / c.file), c.text);
  }
}

TEST(HardeningTest, AnInterruptedRemoveCanBeFinished) {
  TempDir dir;
  NoFaults cleanup;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  // Different bodies give two distinct cartridges, hence two objects with different hashes.
  const std::string a = Unsigned({.body = "a"});
  const std::string b = Unsigned({.body = "b"});
  ASSERT_TRUE(lib->Import(platform::Context(), a, {}));
  ASSERT_TRUE(lib->Import(platform::Context(), b, {}));

  // The catalogue write fails (a full disk) after the object file went.
  platform::SetFaultInjector([](std::string_view op, const std::string& path) {
    // Returns an errno value to inject, 0 for none. Only writes of temporaries in indexes/ fail,
    // so Remove gets past deleting the object file and then fails replacing the catalogue.
    return op == "write" && path.find("/indexes/.zul-write-") != std::string::npos ? ENOSPC : 0;
  });
  auto st = lib->Remove(Hash(a));
  ASSERT_FALSE(st);
  // The message carries the system's text for ENOSPC.
  EXPECT_THAT(st.error().message(), HasSubstr("no space left on device"));
  platform::SetFaultInjector({});
  // The failed Remove left the object file deleted while the catalogue still holds its record.
  EXPECT_FALSE(fs::exists(lib->objectPath(Hash(a))));

  // A killed removal: the file is gone, the record stays.
  fs::remove(lib->objectPath(Hash(b)));

  // Both removals succeed although neither object file exists: a missing file does not stop Remove
  // from dropping the record.
  for (const std::string& h : {Hash(a), Hash(b)}) EXPECT_TRUE(lib->Remove(h)) << h;
  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  EXPECT_TRUE(issues.empty());
  EXPECT_TRUE(lib->List()->empty());
  // With the record gone, a third removal reports NotFound.
  EXPECT_TRUE(errors::Is(lib->Remove(Hash(a)).error(), NotFound()));
}

// The object file is replaced by the first half of its bytes, so its name no longer matches its
// content.
TEST(HardeningTest, ADamagedObjectIsSetAsideByTheGenuineImport) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string genuine = Unsigned();
  const std::string h = Hash(genuine);
  ASSERT_TRUE(lib->Import(platform::Context(), genuine, {}));
  fs::remove(lib->objectPath(h));
  WriteText(lib->objectPath(h), genuine.substr(0, genuine.size() / 2));

  // Importing the genuine bytes again succeeds instead of treating the object as already stored.
  auto again = lib->Import(platform::Context(), genuine, {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(ReadText(lib->objectPath(h)), genuine);
  std::vector<std::string> aside;
  // Lists the fan-out directory holding the object; it holds no other object in this test.
  for (const auto& e : fs::directory_iterator(fs::path(lib->objectPath(h)).parent_path())) {
    aside.push_back(e.path().filename().string());
  }
  // Two entries: the restored object and the damaged copy, kept under another name instead of
  // deleted.
  ASSERT_EQ(aside.size(), 2u);
  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  EXPECT_TRUE(issues.empty());
}

// With library.json removed, Open rebuilds the catalogue from the object files, and only a file
// whose bytes hash to its own name and sit where objectPath puts them is taken.
TEST(HardeningTest, RebuildTakesOnlyObjectsAtTheirOwnName) {
  TempDir dir;
  const std::string good = Unsigned({.body = "good"});
  const std::string other = Unsigned({.body = "other"});
  const std::string third = Unsigned({.body = "third"});
  {
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    // Written directly rather than imported, so only the rebuild can put it in the catalogue.
    WriteText(lib->objectPath(Hash(good)), good);
    // Right bytes in the wrong fan-out directory; a name without the
    // suffix; bytes that do not hash to their name.
    WriteText(dir / ("objects/sha256/00/" + Hash(other) + ".zul.png"), other);
    WriteText(dir / ("objects/sha256/" + Hash(third).substr(0, 2) + "/" + Hash(third)), third);
    // Good's bytes under third's name: the content hashes to a different name.
    WriteText(lib->objectPath(Hash(third)), good);
  }
  fs::remove(dir / "indexes/library.json");
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  auto list = lib->List();
  ASSERT_TRUE(list);
  // Only good is catalogued; the three planted mismatches are all skipped.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].hash, Hash(good));
}

TEST(HardeningTest, LinksInsideTheDataDirectoryAreNeverFollowed) {
  const std::string cart = Unsigned();
  // The fan-out directory is named after the first two hex digits of the hash.
  const std::string fan = "objects/sha256/" + Hash(cart).substr(0, 2);
  // A directory of the layout planted as a link: opening refuses it.
  for (const char* link : {"objects", "objects/sha256", "indexes", "identities", "keys"}) {
    TempDir dir;
    // This first open creates the layout, whose directory is then replaced by a link.
    ASSERT_TRUE(MustOpen(dir.path()));
    fs::create_directories(dir / "outside");
    fs::remove_all(dir / link);
    // The link points at an empty directory outside the layout, so anything written through it
    // would show up there.
    fs::create_directory_symlink(dir / "outside", dir / link);
    auto lib = Open(dir.path());
    ASSERT_FALSE(lib) << link;
    // Open reports the link as not a directory instead of following it.
    EXPECT_EQ(lib.error().message(), "mkdir " + (dir / link) + ": not a directory");
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << link;
  }

  // A fan-out directory planted as a link.
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  fs::create_directories(dir / "outside");
  // Import fails on the linked fan-out directory, and the check below shows nothing landed
  // outside.
  fs::create_directory_symlink(dir / "outside", dir / fan);
  EXPECT_FALSE(lib->Import(platform::Context(), cart, {}));
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  // A state file planted as a link is not read.
  fs::remove(dir / fan);
  // The link's target is well-formed, so a failure can only come from the link itself.
  WriteText(dir / "outside/heads.json", R"({"format":1,"heads":{}})");
  fs::remove(dir / "indexes/heads.json");
  fs::create_symlink(dir / "outside/heads.json", dir / "indexes/heads.json");
  auto reopened = Open(dir.path());
  ASSERT_FALSE(reopened);
  // The error carries the ELOOP text: the link is refused rather than resolved.
  EXPECT_THAT(reopened.error().message(), HasSubstr("heads.json: too many levels of symbolic links"));
}

// checkDirectory is given a made-up stat record, so ownership and mode cases need no root and
// touch no file.
TEST(HardeningTest, CheckDirectoryRefusesWhatOthersCouldChange) {
  struct Case {
    mode_t mode;
    uid_t owner;
    // True selects the wording for the data directory itself, false for a directory inside it.
    bool root;
    std::string message;  // empty: accepted
  };
  // The caller's uid that checkDirectory compares the owner against.
  const uid_t me = 1000;
  // Accepted: 0755, whose others may read but not write, and a directory inside owned by uid 0.
  // Refused: group write (0770), others write (0702), another owner (1001) and a link in place of
  // a directory.
  const std::vector<Case> cases = {
      {S_IFDIR | 0700, me, true, ""},
      {S_IFDIR | 0755, me, true, ""},
      {S_IFDIR | 0700, 0, false, ""},
      {S_IFDIR | 0770, me, true,
       "bad permissions of data directory /d: writable by group or others; run chmod go-w /d"},
      {S_IFDIR | 0702, me, false,
       "bad permissions of directory /d in the data directory: writable by group or others; run chmod go-w "
       "/d"},
      {S_IFDIR | 0700, 1001, true,
       "bad ownership of data directory /d: owned by uid 1001, not by you (uid 1000); use a directory you "
       "own "
       "(or chown it to yourself)"},
      {S_IFLNK | 0777, me, false, "directory /d in the data directory is not a directory"},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mode = c.mode;
    st.st_uid = c.owner;
    // On failure the mode is printed in octal, as in the table.
    EXPECT_EQ(Message(checkDirectory(st, me, "/d", c.root)), c.message) << std::oct << c.mode;
  }
}

TEST(HardeningTest, UnsafeDataDirectoriesAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  TempDir dir;
  ASSERT_TRUE(MustOpen(dir.path()));
  // Giving indexes to another uid makes Open refuse it, naming that inner directory.
  ASSERT_EQ(::chown((dir / "indexes").c_str(), 4242, 4242), 0);
  auto lib = Open(dir.path());
  ASSERT_FALSE(lib);
  EXPECT_THAT(lib.error().message(), HasSubstr("bad ownership of directory " + (dir / "indexes")));
  // Back to uid 0, which is the running user here, so the next failure comes only from the mode
  // change on the data directory.
  ASSERT_EQ(::chown((dir / "indexes").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  lib = Open(dir.path());
  ASSERT_FALSE(lib);
  EXPECT_THAT(lib.error().message(), HasSubstr("run chmod go-w " + dir.path()));
}

TEST(HardeningTest, StateFilesAreReadWithinTheirBound) {
  TempDir dir;
  ASSERT_TRUE(MustOpen(dir.path()));
  const int fd = ::open((dir / "indexes/heads.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // A file of 3 GiB, far above the bound in the expected message, so Open must fail on its size.
  ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);  // sparse: takes no disk
  ::close(fd);
  auto lib = Open(dir.path());
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message(), dir / "indexes/heads.json" + " exceeds 268435456 bytes");
}

TEST(HardeningTest, StaleTemporariesAreRemovedUnderTheLock) {
  TempDir dir;
  const std::string cart = Unsigned();
  std::string fan;
  {
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->Import(platform::Context(), cart, {}));
    // Taken while the handle lives; the handle is dropped at the block's end so the next MustOpen
    // is a fresh open that meets the planted files.
    fan = fs::path(lib->objectPath(Hash(cart))).parent_path().string();
  }
  // Temporaries with the .zul-write- prefix in the data directory, indexes and identities, and one
  // with the .zul-object- prefix in a fan-out directory.
  const std::vector<std::string> stale = {dir / ".zul-write-1", dir / "indexes/.zul-write-2",
                                          dir / "identities/.zul-write-3", fan + "/.zul-object-4"};
  for (const std::string& p : stale) WriteText(p, "partial");
  // Starts like a temporary but lacks the full ".zul-write-" prefix, so it must be left alone.
  WriteText(dir / "indexes/.zul-writer-notes", "not ours");
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  // Open removes the first three; the one in the fan-out directory is left for Verify, after which
  // the list, which accumulates, holds all four in that order.
  EXPECT_EQ(lib->RemovedTemporaries(), std::vector<std::string>(stale.begin(), stale.begin() + 3));
  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(lib->RemovedTemporaries(), stale);
  for (const std::string& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(dir / "indexes/.zul-writer-notes"));
}

TEST(HardeningTest, TamperedSizes) {
  TempDir dir;
  const std::string cart = Unsigned();
  {
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->Import(platform::Context(), cart, {}));
  }
  const std::string catalogue = ReadText(dir / "indexes/library.json");
  // The catalogue writes sizes as "size": N with one space; the replacements below depend on
  // finding that exact text.
  const std::string size = "\"size\": " + std::to_string(cart.size());
  ASSERT_NE(catalogue.find(size), std::string::npos);

  // A negative size is damage: the catalogue is set aside and rebuilt.
  std::string tampered = catalogue;
  tampered.replace(tampered.find(size), size.size(), "\"size\": -5");
  WriteText(dir / "indexes/library.json", tampered);
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  // The rebuilt record takes its size from the object file itself, not from the tampered value.
  EXPECT_EQ((*lib->List())[0].size, static_cast<int64_t>(cart.size()));
  size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir / "indexes")) {
    // The damaged catalogue is kept under a name starting library.json.corrupt-; exactly one such
    // file must exist.
    aside += e.path().filename().string().starts_with("library.json.corrupt-") ? 1 : 0;
  }
  EXPECT_EQ(aside, 1u);

  // Sizes whose sum overflows are over any storage limit and no total.
  Object big;
  big.size = INT64_MAX;
  Object one;
  one.size = 1;
  // INT64_MAX plus 1 would overflow int64, so totalSize refuses the pair instead of wrapping to a
  // negative total.
  auto total = totalSize({big, one});
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().message(), "invalid object sizes in the catalogue");
  // A single INT64_MAX does not overflow, so that catalogue is valid and totalSize returns it
  // unchanged.
  EXPECT_EQ(*totalSize({big}), INT64_MAX);
  tampered = catalogue;
  // The decimal value of INT64_MAX, which the library reads back as a valid catalogue.
  tampered.replace(tampered.find(size), size.size(), "\"size\": 9223372036854775807");
  WriteText(dir / "indexes/library.json", tampered);
  // Adding any new object to a total of INT64_MAX cannot fit, so the import fails with
  // StorageLimit, which also shows it re-read the catalogue written after Open.
  auto limited = lib->Import(platform::Context(), Unsigned({.body = "more"}), {});
  ASSERT_FALSE(limited);
  EXPECT_TRUE(errors::Is(limited.error(), StorageLimit()));
}

TEST(HardeningTest, ConcurrentConfigChangesAreAllKept) {
  TempDir dir;
  auto a = MustOpen(dir.path());
  // Two handles on one directory, each holding the config it loaded at open.
  auto b = MustOpen(dir.path());
  ASSERT_TRUE(a && b);
  // Each handle loaded config.json before the other changed it.
  ASSERT_TRUE(a->UpdateConfig([](Config& c) -> Status {
    c.request_timeout_ms = 1234;
    return {};
  }));
  // B's stale copy lacks a's timeout; both values surviving shows UpdateConfig applies its change
  // to the file as it stands, not to the handle's copy.
  ASSERT_TRUE(b->UpdateConfig([](Config& c) -> Status {
    c.storage_limit = 5678;
    return {};
  }));
  auto c = loadConfig(dir.path());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->request_timeout_ms, 1234);
  EXPECT_EQ(c->storage_limit, 5678);
  // B's in-memory config also picks up a's change after its own update.
  EXPECT_EQ(b->Config().request_timeout_ms, 1234);

  // A change that fails validation writes nothing.
  EXPECT_FALSE(a->UpdateConfig([](Config& cfg) -> Status {
    cfg.maximum_redirects = 1;
    return {};
  }));
  // The refused change left maximum_redirects at the 0 already stored.
  EXPECT_EQ(loadConfig(dir.path())->maximum_redirects, 0);
}

TEST(HardeningTest, SpecialFilesInTheLibraryNeverBlock) {
  TempDir dir;
  const std::string cart = Unsigned();
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  ASSERT_TRUE(lib->Import(platform::Context(), cart, {}));
  const std::string path = lib->objectPath(Hash(cart));
  fs::remove(path);
  // A FIFO in place of the object. A plain blocking open for reading would wait for a writer, so
  // Verify and Export returning here shows neither waits on it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

  std::vector<Issue> issues;
  ASSERT_TRUE(lib->Verify(&issues));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, kMissingObject);
  // Verify reports the FIFO as a missing object whose detail says it is not a regular file.
  EXPECT_EQ(issues[0].detail, "open " + path + ": not a regular file");
  auto exported = lib->Export(Hash(cart));
  ASSERT_FALSE(exported);
  EXPECT_TRUE(platform::IsNotRegular(exported.error()));

  // A FIFO as a state file is refused; as the catalogue it is set aside.
  ASSERT_EQ(::mkfifo((dir / "indexes/locations.json").c_str(), 0600), 0);
  auto reopened = Open(dir.path());
  ASSERT_FALSE(reopened);
  // Open stops on the FIFO state file with the same "not a regular file" text.
  EXPECT_EQ(reopened.error().message(), "open " + (dir / "indexes/locations.json") + ": not a regular file");
  fs::remove(dir / "indexes/locations.json");
  fs::remove(dir / "indexes/library.json");
  ASSERT_EQ(::mkfifo((dir / "indexes/library.json").c_str(), 0600), 0);
  // Open succeeds here because a catalogue that cannot be read is rebuilt, as the tampered-size
  // test also shows, while the other state files are refused.
  EXPECT_TRUE(MustOpen(dir.path()));
}

}  // namespace
}  // namespace zul::storage
