/*
 * Tests Publish, which writes a signed index at .well-known/zul.json and one object per cartridge
 * under zul/, named by the hash of the cartridge bytes, and VerifyDirectory, which re-reads such a
 * directory and checks it. In each table case, the output directory can be prepared first, then a
 * publication with the test key is made. A refusal must leave the earlier index unchanged byte for
 * byte, and a success must verify. Further tests cover argument checks, input order, objects left
 * untouched, file modes, links and special files, tampering, and nextSequence, which picks the
 * next index sequence from the existing one and the requested one.
 */
#include "publishing/publish.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fixtures.h"
#include "evaluation/validation_error.h"

namespace zul::publishing {
namespace {

using testing::Cartridge;
using testing::Key;
using testing::Listing;
using testing::OtherKey;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The domain every publication here is made for, unless a case names another.
const std::string kDomain = "news.example";
// The index path relative to the output directory.
constexpr const char* kIndexFile = ".well-known/zul.json";

// alpha2 names alpha1 as its previous. unsigned1 and foreign1 reuse name alpha and version 1 but
// carry no key or the other key, which publishing with the test key must refuse.
struct Cartridges {
  std::string alpha1 = Cartridge("alpha", 1);
  std::string alpha2 = Cartridge("alpha", 2, Key().private_key, alpha1);
  std::string beta1 = Cartridge("beta", 1);
  std::string unsigned1 = Cartridge("alpha", 1, std::nullopt);
  std::string foreign1 = Cartridge("alpha", 1, OtherKey().private_key);
};
// Built once, because packing and signing are shared by many cases.
const Cartridges& C() {
  static const Cartridges c;
  return c;
}

// An object path relative to the output directory, named by the hash of the bytes, so identical
// bytes always map to the same path.
std::string ObjectName(const std::string& bytes) { return "zul/" + evaluation::hashBytes(bytes) + ".zul.png"; }

// Publishes or fails the current test; used to set up earlier state.
void MustPublish(const std::string& out, const std::vector<std::string>& cartridges, int64_t sequence = 0,
                 const identity::KeyPair& key = Key(), const std::string& domain = kDomain) {
  auto index = Publish(domain, out, key.private_key, sequence, cartridges);
  ASSERT_TRUE(index) << index.error().message();
}

// Looks for any path under dir whose name contains .zul-, the marker this test treats as a
// leftover temporary file.
bool HasTemporary(const std::string& dir) {
  for (const std::string& name : Listing(dir)) {
    if (name.find(".zul-") != std::string::npos) return true;
  }
  return false;
}

struct PublishCase {
  const char* name;
  // The default does nothing, so the case publishes into a site directory that does not exist yet.
  std::function<void(const std::string& out)> before = [](const std::string&) {};
  std::function<std::vector<std::string>()> cartridges = {};
  // Requested sequence 0 means one past the existing index, or 1 when there is none.
  int64_t sequence = 0;
  std::string error = {};  // empty for success; else the whole message, with "{out}" for the directory
  int64_t want_sequence = 0;  // on success
  std::vector<std::string> want_names = {};
};

const std::vector<PublishCase>& PublishCases() {
  static const std::vector<PublishCase> cases = {
      {.name = "first publication, given out of order",
       .cartridges = [] { return std::vector{C().beta1, C().alpha1}; },
       .want_sequence = 1,
       .want_names = {"alpha", "beta"}},
      {.name = "the same cartridges again",
       .before = [](const std::string& out) { MustPublish(out, {C().alpha1}); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .want_sequence = 2,
       .want_names = {"alpha"}},
      {.name = "a higher requested sequence",
       .before = [](const std::string& out) { MustPublish(out, {C().alpha1}); },
       .cartridges = [] { return std::vector{C().alpha2}; },
       .sequence = 10,
       .want_sequence = 10,
       .want_names = {"alpha"}},
      {.name = "the existing sequence requested",
       .before = [](const std::string& out) { MustPublish(out, {C().alpha1}, 5); },
       .cartridges = [] { return std::vector{C().alpha2}; },
       .sequence = 5,
       .error = "INDEX_ROLLBACK: new sequence must exceed 5"},
      {.name = "a lower requested sequence",
       .before = [](const std::string& out) { MustPublish(out, {C().alpha1}, 5); },
       .cartridges = [] { return std::vector{C().alpha2}; },
       .sequence = 4,
       .error = "INDEX_ROLLBACK: new sequence must exceed 5"},
      {.name = "an index signed by another key",
       .before = [](const std::string& out) { MustPublish(out, {C().foreign1}, 0, OtherKey()); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .error = "DOMAIN_KEY_CHANGED: refusing to replace the existing publisher identity"},
      {.name = "an index for another domain",
       .before = [](const std::string& out) { MustPublish(out, {C().alpha1}, 0, Key(), "other.example"); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .error = "INVALID_INDEX: domain does not match the requested canonical domain"},
      {.name = "a damaged index",
       .before = [](const std::string& out) { WriteText(out + "/" + kIndexFile, "{\"payload\":"); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .error = "INVALID_INDEX: strict JSON: manifest: INVALID_MANIFEST: unexpected end of JSON"},
      {.name = "an index over the size limit",
       .before = [](const std::string& out) { WriteText(out + "/" + kIndexFile, std::string(262145, ' ')); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .error = "file exceeds 262144 bytes"},
      {.name = "an unsigned cartridge",
       .cartridges = [] { return std::vector{C().alpha1, C().unsigned1}; },
       .error = "IDENTITY_MISMATCH: every published cartridge must use the index key"},
      {.name = "a cartridge signed by another key",
       .cartridges = [] { return std::vector{C().foreign1}; },
       .error = "IDENTITY_MISMATCH: every published cartridge must use the index key"},
      {.name = "two releases of one publication",
       .cartridges = [] { return std::vector{C().alpha1, C().alpha2}; },
       .error = "an zul/1 index cannot contain duplicate publication names"},
      {.name = "one cartridge twice",
       .cartridges = [] { return std::vector{C().alpha1, C().alpha1}; },
       .error = "an zul/1 index cannot contain duplicate publication names"},
      {.name = "other bytes at an object path",
       .before =
           [](const std::string& out) {
             // beta is published first, so zul exists and holds a real object. Then different
             // bytes are written at alpha1's object path, which Publish must refuse to overwrite.
             MustPublish(out, {C().beta1});
             WriteText(out + "/" + ObjectName(C().alpha1), "other bytes");
           },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .error = "immutable publication path contains different bytes: {out}/" + ObjectName(C().alpha1)},
      {.name = "the same bytes already at an object path",
       .before = [](const std::string& out) { WriteText(out + "/" + ObjectName(C().alpha1), C().alpha1); },
       .cartridges = [] { return std::vector{C().alpha1}; },
       .want_sequence = 1,
       .want_names = {"alpha"}},
      {.name = "not a cartridge",
       .cartridges = [] { return std::vector<std::string>{"plain text"}; },
       .error = "NOT_PNG"},
  };
  return cases;
}

// Replaces only the first {out}; each expected message holds at most one.
std::string Expand(std::string text, const std::string& out) {
  const size_t at = text.find("{out}");
  if (at != std::string::npos) text.replace(at, 5, out);
  return text;
}

// The publication rules. After every refusal the previous index is still in
// place byte for byte; after every success the directory verifies and lists
// exactly the given cartridges. No temporary file is ever left behind.
TEST(Publish, FollowsThePublicationRules) {
  for (const PublishCase& c : PublishCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir / "site";
    c.before(out);
    // A snapshot of the index before publishing, compared after every refusal.
    const std::string index_before = ReadText(out + "/" + kIndexFile);
    auto index = Publish(kDomain, out, Key().private_key, c.sequence, c.cartridges());
    // Checked on both outcomes, refusals included.
    EXPECT_FALSE(HasTemporary(dir.path()));
    if (!c.error.empty()) {
      ASSERT_FALSE(index);
      // Errors from cartridge validation are compared by code alone, as in NOT_PNG; all others are
      // compared by full message with {out} filled in.
      if (const auto* invalid = errors::As<evaluation::ValidationError>(index.error())) {
        EXPECT_EQ(invalid->code(), c.error);
      } else {
        EXPECT_EQ(index.error().message(), Expand(c.error, out));
      }
      EXPECT_EQ(ReadText(out + "/" + kIndexFile), index_before);
      continue;
    }
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->payload.sequence, c.want_sequence);
    std::vector<std::string> names;
    for (const Entry& e : index->payload.cartridges) names.push_back(e.name);
    EXPECT_EQ(names, c.want_names);
    EXPECT_EQ(ReadText(out + "/" + kIndexFile), index->raw);
    // The directory must pass its own verification and agree with the returned index on sequence
    // and payload hash.
    auto report = VerifyDirectory(out, kDomain);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->sequence, c.want_sequence);
    EXPECT_EQ(report->payload_hash, index->payload_hash);
  }
}

// Checks that need no cartridge run before anything is read or created.
TEST(Publish, RefusesBadArgumentsBeforeTouchingTheDirectory) {
  TempDir dir;
  const std::string out = dir / "site";
  struct Case {
    const char* name;
    std::string domain, out, key, message;
  } cases[] = {
      {"domain in upper case", "News.example", out, Key().private_key,
       "INVALID_URI: domain must be lowercase ASCII without IP, port, or userinfo"},
      {"a seed instead of a private key", kDomain, out, Key().private_key.substr(0, 32), "invalid Ed25519 private key"},
      {"no output directory", kDomain, "", Key().private_key, "publication directory is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid cartridge is passed, so only the bad argument can cause the refusal.
    auto index = Publish(c.domain, c.out, c.key, 0, {C().alpha1});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), c.message);
  }
  // Not even the site directory may have been created.
  EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST(Publish, SameCartridgesInAnyOrderMakeTheSameIndex) {
  TempDir a, b;
  MustPublish(a.path(), {C().alpha1, C().beta1});
  MustPublish(b.path(), {C().beta1, C().alpha1});
  // Entries are sorted before signing, and Ed25519 is deterministic, so the two index files are
  // equal byte for byte.
  EXPECT_EQ(ReadText(a / kIndexFile), ReadText(b / kIndexFile));
}

// Objects are never rewritten: a later publication leaves earlier objects
// in place, unchanged, even when the new index no longer lists them.
TEST(Publish, KeepsEarlierObjectsUntouched) {
  TempDir dir;
  MustPublish(dir.path(), {C().alpha1});
  struct stat first;
  // The inode is recorded so the later check proves the file was not replaced, not merely
  // rewritten with equal bytes.
  ASSERT_EQ(::stat((dir / ObjectName(C().alpha1)).c_str(), &first), 0);
  MustPublish(dir.path(), {C().alpha1});
  // This index lists only alpha2, yet alpha1's object must stay.
  MustPublish(dir.path(), {C().alpha2});
  struct stat later;
  ASSERT_EQ(::stat((dir / ObjectName(C().alpha1)).c_str(), &later), 0);
  EXPECT_EQ(first.st_ino, later.st_ino);
  EXPECT_EQ(ReadText(dir / ObjectName(C().alpha1)), C().alpha1);
  auto report = VerifyDirectory(dir.path(), kDomain);
  ASSERT_TRUE(report);
  // Three publications, each with requested sequence 0, give 1, 2 and 3.
  EXPECT_EQ(report->sequence, 3);
  // objects counts what the index lists, here only alpha2, not every file under zul.
  EXPECT_EQ(report->objects, 1);
  // Listing includes directories and is sorted, so the expected names are sorted too.
  std::vector<std::string> want = {".well-known", kIndexFile, "zul", ObjectName(C().alpha1), ObjectName(C().alpha2)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Listing(dir.path()), want);
}

// Files are served by a web server running as another user: readable by
// all, whatever the umask.
TEST(Publish, WritesFilesTheServerCanRead) {
  TempDir dir;
  // A umask that would hide everything from other users. Publish must still give 0755 directories
  // and 0644 files; the old umask is restored right after so other tests are unaffected.
  const mode_t old = ::umask(077);
  MustPublish(dir / "site", {C().alpha1});
  ::umask(old);
  for (const std::string& name : {std::string("site"), std::string("site/zul"), std::string("site/.well-known"),
                                  "site/" + ObjectName(C().alpha1), std::string("site/") + kIndexFile}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    // Exact modes: 0755 for directories, 0644 for files.
    EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0755u : 0644u) << name;
  }
}

// Nothing inside the output directory is reached through a link, and a
// FIFO in place of the index does not block.
TEST(Publish, RefusesLinksAndSpecialFilesInsideTheDirectory) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir, const std::string& out)> plant;
    std::string message;
  } cases[] = {
      {"object directory is a link",
       [](const TempDir& dir, const std::string& out) {
         std::filesystem::create_directories(dir / "elsewhere");
         std::filesystem::create_directories(out);
         // zul is a link to a directory outside out; Publish must not create or write anything
         // through it.
         std::filesystem::create_directory_symlink(dir / "elsewhere", out + "/zul");
       },
       "mkdir {out}/zul: not a directory"},
      {"index directory is a link",
       [](const TempDir& dir, const std::string& out) {
         std::filesystem::create_directories(dir / "elsewhere");
         std::filesystem::create_directories(out);
         std::filesystem::create_directory_symlink(dir / "elsewhere", out + "/.well-known");
       },
       "open {out}/.well-known: too many levels of symbolic links"},
      {"object is a link to the same bytes",
       [](const TempDir& dir, const std::string& out) {
         WriteText(dir / "elsewhere/copy", C().alpha1);
         std::filesystem::create_directories(out + "/zul");
         std::filesystem::create_symlink(dir / "elsewhere/copy", out + "/" + ObjectName(C().alpha1));
       },
       "open {out}/" + ObjectName(C().alpha1) + ": too many levels of symbolic links"},
      {"index is a FIFO",
       [](const TempDir&, const std::string& out) {
         std::filesystem::create_directories(out + "/.well-known");
         // Opening a FIFO for reading can block until a writer appears; the expected message shows
         // that it is refused as not a regular file instead.
         ASSERT_EQ(::mkfifo((out + "/" + kIndexFile).c_str(), 0644), 0);
       },
       "open {out}/.well-known/zul.json: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir / "site";
    c.plant(dir, out);
    // A snapshot of the whole temporary directory, including elsewhere, to show that nothing was
    // written through a link.
    const auto before = Listing(dir.path());
    auto index = Publish(kDomain, out, Key().private_key, 0, {C().alpha1});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), Expand(c.message, out));
    EXPECT_EQ(Listing(dir.path()), before) << "nothing may be written through the link";
  }
}

TEST(VerifyDirectory, FindsTampering) {
  const std::string alpha_url = "/" + ObjectName(C().alpha1);
  struct Case {
    const char* name;
    std::function<void(const std::string& out)> tamper;
    std::string message;
  } cases[] = {
      {"object replaced by another valid cartridge",
       [](const std::string& out) {
         std::filesystem::remove(out + "/" + ObjectName(C().alpha1));
         // The object path now holds beta1, a valid cartridge whose bytes do not hash to that
         // path.
         WriteText(out + "/" + ObjectName(C().alpha1), C().beta1);
       },
       "OBJECT_HASH_MISMATCH or IDENTITY_MISMATCH at " + alpha_url},
      {"object missing", [](const std::string& out) { std::filesystem::remove(out + "/" + ObjectName(C().alpha1)); },
       "open {out}/" + ObjectName(C().alpha1) + ": no such file or directory"},
      {"index sequence edited",
       [](const std::string& out) {
         std::string text = ReadText(out + "/" + kIndexFile);
         // A fresh publication with requested sequence 0 has sequence 1. The 12 replaced
         // characters turn it into 2, leaving valid JSON but a payload the signature no longer
         // covers.
         text.replace(text.find("\"sequence\":1"), 12, "\"sequence\":2");
         WriteText(out + "/" + kIndexFile, text);
       },
       "INVALID_INDEX: signature verification failed: identity: SIGNATURE_MISMATCH: Ed25519 equation is not "
       "satisfied"},
      {"index missing", [](const std::string& out) { std::filesystem::remove(out + "/" + kIndexFile); },
       "open {out}/.well-known/zul.json: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MustPublish(dir.path(), {C().alpha1, C().beta1});
    c.tamper(dir.path());
    auto report = VerifyDirectory(dir.path(), kDomain);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), Expand(c.message, dir.path()));
  }
}

TEST(VerifyDirectory, ReportsTheIndex) {
  TempDir dir;
  // Requested sequence 4 on a fresh directory is used as given.
  MustPublish(dir.path(), {C().alpha1, C().beta1}, 4);
  auto report = VerifyDirectory(dir.path(), kDomain);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->domain, kDomain);
  EXPECT_EQ(report->sequence, 4);
  EXPECT_EQ(report->objects, 2);
  // Default WriteJson style: two-space indent, with members in the order domain, sequence,
  // objects, payload_hash.
  EXPECT_EQ(platform::WriteJson(VerifyReportJson(*report)),
            "{\n  \"domain\": \"news.example\",\n  \"sequence\": 4,\n  \"objects\": 2,\n  \"payload_hash\": \"" +
                report->payload_hash + "\"\n}");
}

TEST(NextSequence, GrowsStrictlyWithinTheSafeRange) {
  // kMaxSafeInteger is the top of the allowed range: one above it is refused, and an existing
  // index already at it has no successor.
  constexpr int64_t kMax = kMaxSafeInteger;
  struct Case {
    int64_t existing, requested;
    std::optional<int64_t> want;
    std::string message;
  } cases[] = {
      {0, 0, 1, ""},
      {0, 5, 5, ""},
      {3, 0, 4, ""},
      {3, 10, 10, ""},
      {3, 3, {}, "INDEX_ROLLBACK: new sequence must exceed 3"},
      {3, 2, {}, "INDEX_ROLLBACK: new sequence must exceed 3"},
      {3, -1, {}, "INDEX_ROLLBACK: new sequence must exceed 3"},
      {0, -1, {}, "invalid index sequence"},
      {0, kMax, kMax, ""},
      {0, kMax + 1, {}, "invalid index sequence"},
      {kMax, 0, {}, "invalid index sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.existing << " then " << c.requested);
    // Traced from the table: (0, 0) gives 1 and (3, 0) gives 4. A positive request must exceed the
    // existing sequence. A negative request is a rollback when an index exists and invalid when
    // the existing sequence is 0.
    auto got = nextSequence(c.existing, c.requested);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.message);
    }
  }
}

}  // namespace
}  // namespace zul::publishing
