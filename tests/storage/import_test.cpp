/*
 * Tests single imports into a library opened in a fresh temporary data directory, each checked
 * both through the library's methods and by decoding library.json, heads.json and known.json
 * directly. Signed cartridges come from a Publisher, given a version, an optional previous
 * edition's hash, a name, a packing method or a body, and unsigned ones from Unsigned. The chain
 * test follows one publication through every disposition and checks where the head lands after
 * each step. Other tests cover expectations that refuse before anything is written, validation
 * errors, the storage limit, waiting on the lock, choosing a head by hand, version listing and
 * catalogue rebuilds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "cartridges.h"
#include "platform/digest.h"
#include "platform/json.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/lock.h"
#include "storage/state_files.h"
#include "temp_dir.h"
#include "evaluation/validation_error.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::storage {
namespace {

using testing::Edition;
using testing::Publisher;
using testing::ReadText;
using testing::TempDir;
using testing::Unsigned;
using testing::WriteText;

using testing::MustOpen;

// A decode failure is only an EXPECT, so the test goes on with an empty state.
libraryState Catalogue(const TempDir& dir) {
  libraryState s;
  EXPECT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &s));
  return s;
}

// The inode of a file, 0 when it is missing: a state file replaced by a
// write gets a new one.
ino_t Inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// One publication's history, imported in order into one library: every
// disposition, the head after each step, and heads.json written only when
// the head moves.
TEST(ImportTest, DispositionsAlongAChain) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  // Same manifest packed with another method: different file bytes and hash, same edition.
  const std::string v1_repacked = pub.Pack({.version = 1, .method = evaluation::kStore});
  const std::string v1_other = pub.Pack({.version = 1, .body = "other"});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  // Version 3 naming v1 as previous, skipping v2: a branch.
  const std::string v3_branch = pub.Pack({.version = 3, .previous = Hash(v1)});
  // Version 5 naming v2: a gap of two versions.
  const std::string v5_gap = pub.Pack({.version = 5, .previous = Hash(v2)});
  const std::string v4_after_branch = pub.Pack({.version = 4, .previous = Hash(v3_branch)});
  const std::string v5_linked = pub.Pack({.version = 5, .previous = Hash(v4_after_branch)});
  const std::string v6 = pub.Pack({.version = 6, .previous = Hash(v5_linked)});

  struct Step {
    const char* what;
    // The table holds references to the editions above, which outlive it.
    const std::string& bytes;
    ImportOptions options;
    std::string_view disposition;
    const std::string& head;  // the head's file afterwards
    std::string_view chain_state;
  };
  ImportOptions accept;
  // accept_unverified_chain lets an edition become head despite a branch or gap; the steps show it
  // changes the head's chain state.
  accept.accept_unverified_chain = true;
  ImportOptions evidence;
  evidence.evidence_only = true;
  const Step steps[] = {
      {"first version 1", v1, {}, kAcceptedHead, v1, kChainContinuous},
      {"same file again", v1, {}, kIdempotent, v1, kChainContinuous},
      {"same manifest repacked", v1_repacked, {}, kEquivalentEdition, v1, kChainContinuous},
      {"other manifest, same version", v1_other, {}, kVersionConflict, v1, kChainContinuous},
      {"that conflict again", v1_other, {}, kVersionConflict, v1, kChainContinuous},
      {"linked successor", v2, {}, kAcceptedHead, v2, kChainContinuous},
      {"older edition", v1, {}, kRollback, v2, kChainContinuous},
      {"next version naming another file", v3_branch, {}, kBranchConflict, v2, kChainContinuous},
      {"a gap", v5_gap, {}, kUnverifiedChain, v2, kChainContinuous},
      {"branch accepted", v3_branch, accept, kAcceptedHead, v3_branch, kChainConflict},
      {"linked successor of a conflict head",
       v4_after_branch,
       {},
       kUnverifiedChain,
       v3_branch,
       kChainConflict},
      {"that successor accepted", v4_after_branch, accept, kAcceptedHead, v4_after_branch, kChainUnverified},
      {"linked successor keeps unverified", v5_linked, {}, kAcceptedHead, v5_linked, kChainUnverified},
      {"evidence only", v6, evidence, kEvidenceOnly, v5_linked, kChainUnverified},
      {"a rollback even with acceptance", v2, accept, kRollback, v5_linked, kChainUnverified},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Taken before each import so the check below can tell whether heads.json was replaced.
    const ino_t heads_before = Inode(dir / "indexes/heads.json");
    auto r = lib->Import(platform::Context(), s.bytes, s.options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->disposition, s.disposition);
    EXPECT_EQ(r->object.hash, Hash(s.bytes));
    EXPECT_EQ(r->head.hash, Hash(s.head));
    EXPECT_EQ(r->head.chain_state, s.chain_state);
    auto found = lib->Head(pub.Key(), "news");
    ASSERT_TRUE(found && *found);
    const std::optional<Head>& head = *found;
    EXPECT_EQ(head->hash, Hash(s.head));
    EXPECT_EQ(head->public_key, pub.Key());
    const bool moved = s.disposition == kAcceptedHead;
    // heads.json is replaced exactly when the disposition is kAcceptedHead; other dispositions
    // leave the same file.
    EXPECT_EQ(Inode(dir / "indexes/heads.json") != heads_before, moved);
    EXPECT_EQ(Catalogue(dir).objects.count(Hash(s.bytes)), 1u);  // every edition stays catalogued
  }
  const libraryState cat = Catalogue(dir);
  // Two imports of v1_other leave one conflict record, and the branch conflict adds none.
  ASSERT_EQ(cat.conflicts.size(), 1u);
  EXPECT_EQ(cat.conflicts[0].hash, Hash(v1_other));
  EXPECT_EQ(cat.conflicts[0].version, 1);
  // Nine distinct editions: v1, its repack, v1_other, v2, v3_branch, v5_gap, v4, v5_linked and v6.
  EXPECT_EQ(cat.objects.size(), 9u);
  // The stored previous link carries the "sha256:" prefix, while Hash returns bare hex.
  EXPECT_EQ(cat.objects.at(Hash(v2)).previous_release, "sha256:" + Hash(v1));

  identityState ids;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "identities/known.json"), &ids));
  ASSERT_EQ(ids.identities.count(pub.Key()), 1u);
  // Importing records the key as known but does not trust it.
  EXPECT_FALSE(ids.identities.at(pub.Key()).trusted);
}

TEST(ImportTest, FirstHeadsAndConflictsWithoutAHead) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string filler(64, '0');

  // A first head above version 1 is unverified.
  auto r = lib->Import(platform::Context(), pub.Pack({.name = "late", .version = 3, .previous = filler}), {});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->disposition, kAcceptedHead);
  EXPECT_EQ(r->head.chain_state, kChainUnverified);

  // Evidence of version 2 makes no head; another manifest of version 2 is a
  // conflict with it, and still makes none.
  ImportOptions evidence;
  evidence.evidence_only = true;
  r = lib->Import(platform::Context(), pub.Pack({.version = 2, .previous = filler}), evidence);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->disposition, kEvidenceOnly);
  // An empty head hash in the result means the publication has no head.
  EXPECT_EQ(r->head.hash, "");
  const std::string clash = pub.Pack({.version = 2, .previous = filler, .body = "clash"});
  r = lib->Import(platform::Context(), clash, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->disposition, kVersionConflict);
  EXPECT_EQ(r->head.hash, "");
  // Head succeeds but holds no value: there is still no head for "news".
  EXPECT_FALSE(*lib->Head(pub.Key(), "news"));
  ASSERT_EQ(Catalogue(dir).conflicts.size(), 1u);
  EXPECT_EQ(Catalogue(dir).conflicts[0].hash, Hash(clash));

  // A repack of the evidence edition still clashes with the "clash" one, so
  // no head appears until a later version.
  r = lib->Import(platform::Context(), pub.Pack({.version = 2, .previous = filler, .method = evaluation::kStore}),
                  {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->disposition, kVersionConflict);  // it still clashes with the "clash" edition
  const std::string v4 = pub.Pack({.version = 4, .previous = filler});
  r = lib->Import(platform::Context(), v4, {});
  ASSERT_TRUE(r);
  // Version 4 becomes the first head, unverified because its previous link names no edition in the
  // library.
  EXPECT_EQ(r->disposition, kAcceptedHead);
  EXPECT_EQ(r->head.chain_state, kChainUnverified);
}

TEST(ImportTest, UnsignedReimportRenewsTheRecord) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  // Extra manifest text adding a peers list, which the object record carries.
  const std::string bytes = Unsigned({.extra = R"(,"peers":["zul://a.test/x","zul://b.test/y"])"});
  ImportOptions first;
  first.source = "local";
  auto a = lib->Import(platform::Context(), bytes, first);
  ASSERT_TRUE(a) << a.error().message();
  // An unsigned cartridge makes no head, so even its first import reports kIdempotent.
  EXPECT_EQ(a->disposition, kIdempotent);
  EXPECT_FALSE(a->object.verified);
  EXPECT_EQ(a->object.size, static_cast<int64_t>(bytes.size()));
  EXPECT_THAT(a->object.peers, ::testing::ElementsAre("zul://a.test/x", "zul://b.test/y"));
  EXPECT_EQ(ReadText(lib->objectPath(Hash(bytes))), bytes);
  ImportOptions second;
  second.source = "cli-open";
  auto b = lib->Import(platform::Context(), bytes, second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->disposition, kIdempotent);
  // Re-importing renews imported_at and source on the one record.
  EXPECT_GT(b->object.imported_at, a->object.imported_at);
  const libraryState cat = Catalogue(dir);
  EXPECT_EQ(cat.objects.at(Hash(bytes)).source, "cli-open");
  EXPECT_EQ(cat.objects.at(Hash(bytes)).imported_at, b->object.imported_at);
  // No import here makes a head, so heads.json is never written.
  EXPECT_FALSE(std::filesystem::exists(dir / "indexes/heads.json"));

  // The printed form always carries a head.
  const std::string json = platform::WriteJson(platform::ToJson(*b), platform::JsonStyle::kCompact);
  // The head object is printed with every field empty for an import that made no head.
  EXPECT_THAT(json, ::testing::HasSubstr(R"("disposition":"IDEMPOTENT","head":{"public_key":"","name":"",)"
                                         R"("version":0,"hash":"","manifest_sha256":"","chain_state":""}})"));
}

TEST(ImportTest, ExpectationsAndRefusalsWriteNothing) {
  Publisher pub;
  const std::string signed_v1 = pub.Pack({.version = 1});
  const std::string unsigned_v1 = Unsigned();
  const std::string h = Hash(signed_v1);
  struct Case {
    const char* what;
    const std::string& bytes;
    ImportOptions options;
    std::string error;  // empty: the import succeeds
  };
  const Case cases[] = {
      {"bare hash", signed_v1, {.expected_hash = h}, ""},
      {"prefixed hash", signed_v1, {.expected_hash = "sha256:" + h}, ""},
      {"other hash",
       signed_v1,
       {.expected_hash = "sha256:" + std::string(64, 'a')},
       "OBJECT_HASH_MISMATCH: expected sha256:" + std::string(64, 'a') + ", got " + h},
      {"remote unsigned", unsigned_v1, {.remote = true}, "UNSIGNED_REMOTE"},
      {"remote signed",
       signed_v1,
       {.remote = true, .expected_key = pub.Key(), .expected_name = "news", .expected_version = 1},
       ""},
      {"other key",
       signed_v1,
       {.expected_key = "ed25519:OTHER"},
       "IDENTITY_MISMATCH: unexpected cartridge author"},
      {"unsigned with a key expected",
       unsigned_v1,
       {.expected_key = pub.Key()},
       "IDENTITY_MISMATCH: unexpected cartridge author"},
      {"other name", signed_v1, {.expected_name = "other"}, "IDENTITY_MISMATCH: unexpected publication name"},
      {"other version", signed_v1, {.expected_version = 2}, "VERSION_UNAVAILABLE: expected version 2, got 1"},
      {"hash checked first",
       unsigned_v1,
       {.remote = true, .expected_hash = "x"},
       "OBJECT_HASH_MISMATCH: expected x, got " + Hash(unsigned_v1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    // Snapshot taken before the import, compared below to show a refusal rewrote nothing.
    const std::string before = ReadText(dir / "indexes/library.json");
    auto r = lib->Import(platform::Context(), c.bytes, c.options);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    if (c.error == "UNSIGNED_REMOTE") {
      // UNSIGNED_REMOTE can also be matched by type through errors::Is.
      EXPECT_TRUE(errors::Is(r.error(), UnsignedRemote()));
    }
    EXPECT_EQ(ReadText(dir / "indexes/library.json"), before);
    EXPECT_FALSE(std::filesystem::exists(lib->objectPath(Hash(c.bytes))));
  }
}

TEST(ImportTest, InvalidCartridgeFailsWithItsValidationError) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  std::string damaged = Unsigned();
  // Flipping one bit in the middle damages an otherwise valid cartridge.
  damaged[damaged.size() / 2] ^= 0x01;
  for (const std::string& bytes : {std::string("not a png"), testing::Cover(), damaged}) {
    auto r = lib->Import(platform::Context(), bytes, {});
    ASSERT_FALSE(r);
    // Each failure carries an evaluation::ValidationError, found with errors::As.
    EXPECT_NE(errors::As<evaluation::ValidationError>(r.error()), nullptr) << r.error().message();
  }
  EXPECT_TRUE(Catalogue(dir).objects.empty());
}

TEST(ImportTest, StorageLimit) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string a = Unsigned({.body = "a"});
  const std::string b = Unsigned({.body = "b"});
  Config c = lib->Config();
  // One byte below a's size, so importing a alone exceeds the limit.
  c.storage_limit = static_cast<int64_t>(a.size()) - 1;
  ASSERT_TRUE(lib->SaveConfig(c));
  auto r = lib->Import(platform::Context(), a, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), StorageLimit()));
  // The message names the configured limit in bytes.
  EXPECT_EQ(r.error().message(), fmt::format("STORAGE_LIMIT: configured limit is {} bytes", c.storage_limit));
  EXPECT_FALSE(std::filesystem::exists(lib->objectPath(Hash(a))));

  // A total equal to the limit passes: after a the total is a, and adding b gives a+b, which
  // equals the limit.
  c.storage_limit = static_cast<int64_t>(a.size() + b.size());  // exactly reached passes
  ASSERT_TRUE(lib->SaveConfig(c));
  ASSERT_TRUE(lib->Import(platform::Context(), a, {}));
  ASSERT_TRUE(lib->Import(platform::Context(), b, {}));
  // The limit now stands below the catalogue, yet a stored file costs nothing.
  c.storage_limit = 1;
  ASSERT_TRUE(lib->SaveConfig(c));
  // A re-import adds no bytes, so it passes; a new object is refused.
  EXPECT_TRUE(lib->Import(platform::Context(), a, {}));
  EXPECT_FALSE(lib->Import(platform::Context(), Unsigned({.body = "c"}), {}));
}

TEST(ImportTest, WaitForTheLockEndsWithTheContext) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string bytes = Unsigned();
  // The test itself holds the lock file the library waits for on each import.
  auto held = acquireFileLock(platform::Context(), dir / ".lock");
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  auto r = lib->Import(platform::Context::WithTimeout(std::chrono::milliseconds(60)), bytes, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), platform::ContextDeadlineExceeded()));
  // The deadline ends the wait quickly rather than the import hanging on the held lock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(lib->objectPath(Hash(bytes))));

  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
  });
  // The same wait ended by a stop request 30 ms in, reported as ContextCanceled.
  r = lib->Import(platform::Context(std::nullopt, stop.get_token()), bytes, {});
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), platform::ContextCanceled()));
  // Once the lock is released, the same import succeeds.
  held->Close();
  EXPECT_TRUE(lib->Import(platform::Context(), bytes, {}));
}

TEST(ImportTest, ChooseHead) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string filler(64, '0');
  ImportOptions evidence;
  evidence.evidence_only = true;
  const std::string v2 = pub.Pack({.version = 2, .previous = filler});
  const std::string v2_repacked = pub.Pack({.version = 2, .previous = filler, .method = evaluation::kStore});
  const std::string v3 = pub.Pack({.version = 3, .previous = Hash(v2)});
  const std::string v3_other = pub.Pack({.version = 3, .previous = Hash(v2), .body = "other"});
  const std::string plain = Unsigned();
  for (const std::string* b : {&v2, &v2_repacked, &v3, &v3_other, &plain}) {
    // Every edition goes in as evidence, so no head exists when ChooseHead runs.
    ASSERT_TRUE(lib->Import(platform::Context(), *b, evidence));
  }
  const std::string unavailable = "VERSION_UNAVAILABLE: selected signed object is unavailable";
  struct Case {
    const char* what;
    std::string key;
    std::string name;
    std::string hash;
    std::string error;
  };
  const Case refusals[] = {
      {"unknown hash", pub.Key(), "news", std::string(64, 'f'), unavailable},
      {"unsigned", "", "news", Hash(plain), unavailable},
      {"other name", pub.Key(), "other", Hash(v2), unavailable},
      {"clashing version", pub.Key(), "news", Hash(v3), "VERSION_CONFLICT: canonical manifests differ"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    auto h = lib->ChooseHead(c.key, c.name, c.hash);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().message(), c.error);
  }
  // No refusal wrote heads.json.
  EXPECT_FALSE(std::filesystem::exists(dir / "indexes/heads.json"));

  auto chosen = lib->ChooseHead(pub.Key(), "news", Hash(v2));
  ASSERT_TRUE(chosen) << chosen.error().message();
  // Chosen as head but unverified, since its previous link names no stored edition.
  EXPECT_EQ(chosen->chain_state, kChainUnverified);
  EXPECT_EQ(chosen->hash, Hash(v2));
  const ino_t written = Inode(dir / "indexes/heads.json");
  ASSERT_NE(written, 0u);
  // An equivalent edition confirms the head as it is.
  auto same = lib->ChooseHead(pub.Key(), "news", Hash(v2_repacked));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->hash, Hash(v2));
  // Choosing an equivalent edition confirms the head without rewriting heads.json.
  EXPECT_EQ(Inode(dir / "indexes/heads.json"), written);
  // A head is never replaced here.
  ASSERT_TRUE(lib->Import(platform::Context(), pub.Pack({.name = "solo", .version = 1}), evidence));
  auto solo_v2 = pub.Pack({.name = "solo", .version = 2, .previous = filler});
  ASSERT_TRUE(lib->Import(platform::Context(), solo_v2, evidence));
  ASSERT_TRUE(lib->ChooseHead(pub.Key(), "solo", Hash(solo_v2)));
  auto other = lib->ChooseHead(pub.Key(), "solo", Hash(pub.Pack({.name = "solo", .version = 1})));
  ASSERT_FALSE(other);
  // Once "solo" has a head, choosing another edition is refused instead of replacing it.
  EXPECT_EQ(other.error().message(), "VERSION_CONFLICT: accepted head differs");
}

TEST(ImportTest, VersionsAreSortedByVersionThenHash) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  Publisher stranger;
  const std::string filler(64, '0');
  ImportOptions evidence;
  evidence.evidence_only = true;
  const std::vector<std::string> files = {pub.Pack({.version = 2, .previous = filler}),
                                          pub.Pack({.version = 1}),
                                          pub.Pack({.version = 3, .previous = filler}),
                                          pub.Pack({.version = 3, .previous = filler, .body = "b"}),
                                          pub.Pack({.name = "other", .version = 1}),
                                          stranger.Pack({.version = 1}),
                                          Unsigned()};
  for (const std::string& f : files) ASSERT_TRUE(lib->Import(platform::Context(), f, evidence));
  auto list = lib->Versions(pub.Key(), "news");
  ASSERT_TRUE(list);
  // Only pub's "news" editions count: the other name, the other key and the unsigned file are left
  // out.
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].hash, Hash(files[1]));
  EXPECT_EQ((*list)[1].hash, Hash(files[0]));
  EXPECT_EQ((*list)[2].version, 3);
  EXPECT_EQ((*list)[3].version, 3);
  // The two version 3 editions are ordered by hash.
  EXPECT_LT((*list)[2].hash, (*list)[3].hash);
  auto none = lib->Versions(pub.Key(), "missing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(ImportTest, HeadReportsAFailedRefresh) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  ASSERT_TRUE(lib->Import(platform::Context(), pub.Pack({}), {}));
  ASSERT_TRUE(*lib->Head(pub.Key(), "news"));
  WriteText(dir / "indexes/heads.json", R"({"format":2,"heads":{}})");
  auto head = lib->Head(pub.Key(), "news");
  // Head reports the unreadable heads.json instead of answering from what the handle loaded
  // earlier.
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().message(), "unsupported or invalid heads.json");
}

// The catalogue is rebuilt from real object files after a quarantine.
TEST(ImportTest, QuarantineAndRebuildWithRealCartridges) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string v1 = pub.Pack({});
  const std::string v2 =
      pub.Pack({.version = 2, .previous = Hash(v1), .extra = R"(,"peers":["zul://a.test/p"])"});
  const std::string plain = Unsigned();
  for (const std::string* b : {&v1, &v2, &plain}) {
    ASSERT_TRUE(lib->Import(platform::Context(), *b, {.source = "local"}));
  }
  const libraryState before = Catalogue(dir);
  // A damaged object file and one that is no cartridge are skipped.
  std::string damaged = Unsigned({.body = "damaged"});
  damaged[damaged.size() / 2] ^= 1;
  WriteText(lib->objectPath(Hash(damaged)), damaged);
  WriteText(lib->objectPath(Hash("plain text")), "plain text");
  // Cut-off JSON, which forces the next open to set the catalogue aside and rebuild it.
  WriteText(dir / "indexes/library.json", "{\"format\":1,\"objects\":{\"");

  auto reopened = MustOpen(dir.path());
  ASSERT_TRUE(reopened);
  const libraryState after = Catalogue(dir);
  // Three records rebuilt; the damaged file and the non-cartridge are skipped.
  ASSERT_EQ(after.objects.size(), 3u);
  for (const auto& [hash, o] : before.objects) {
    SCOPED_TRACE(hash);
    ASSERT_EQ(after.objects.count(hash), 1u);
    Object got = after.objects.at(hash);
    // Rebuilt records are marked "recovered"; once source and imported_at are restored, each
    // matches its old record exactly.
    EXPECT_EQ(got.source, "recovered");
    got.source = o.source;
    got.imported_at = o.imported_at;
    EXPECT_EQ(platform::WriteJson(platform::ToJson(got), platform::JsonStyle::kCompact),
              platform::WriteJson(platform::ToJson(o), platform::JsonStyle::kCompact));
  }
  // The skipped damaged file is left on disk.
  EXPECT_TRUE(std::filesystem::exists(lib->objectPath(Hash(damaged))));
  // Heads survive the rebuild; the next linked edition still moves the head.
  auto r = (*reopened).Import(platform::Context(), pub.Pack({.version = 3, .previous = Hash(v2)}), {});
  ASSERT_TRUE(r);
  // The head from before the rebuild still stands, so the next linked edition becomes head.
  EXPECT_EQ(r->disposition, kAcceptedHead);
}

// A handle that keeps only the catalogue's records has the heads and
// identities checked, not held: an import still builds on what they hold,
// and a removal leaves them as they are.
TEST(ImportTest, AHandleKeepingOnlyTheCatalogueLosesNoHeads) {
  TempDir dir;
  Publisher first;
  Publisher second;
  const std::string one = first.Pack({.version = 1});
  const std::string two = second.Pack({.version = 1});
  {
    auto full = MustOpen(dir.path());
    ASSERT_TRUE(full->Import(platform::Context(), one, {}));
  }
  // This handle keeps only the catalogue's records in memory.
  auto lean = Open(dir.path(), {}, Records::kCatalogue);
  ASSERT_TRUE(lean);
  auto imported = (*lean)->Import(platform::Context(), two, {});
  ASSERT_TRUE(imported) << imported.error().message();
  const std::string heads = ReadText(dir / "indexes/heads.json");
  const std::string known = ReadText(dir / "identities/known.json");
  for (const Publisher* p : {&first, &second}) {
    // Both publishers' keys are in heads.json and known.json: the import added second's without
    // dropping first's.
    EXPECT_NE(heads.find(p->Key()), std::string::npos);
    EXPECT_NE(known.find(p->Key()), std::string::npos);
  }
  ASSERT_TRUE((*lean)->Remove(Hash(one)));
  // Removing the edition leaves heads.json and known.json byte-identical.
  EXPECT_EQ(ReadText(dir / "indexes/heads.json"), heads);
  EXPECT_EQ(ReadText(dir / "identities/known.json"), known);
}

}  // namespace
}  // namespace zul::storage
