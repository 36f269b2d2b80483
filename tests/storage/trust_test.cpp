// Identities and trust marks, domain bindings under trust on first use, and
// the sources of objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "identity/key_id.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "cartridges.h"
#include "temp_dir.h"

namespace zul::storage {
namespace {

using testing::ReadText;
using testing::WriteText;
using testing::TempDir;

using testing::MustOpen;

// Each call generates a fresh identity, so the keys within a test differ.
std::string NewKey() { return identity::GenerateKey()->key_id; }

// The inode of a file, 0 when it is missing: a write replaces the file.
ino_t Inode(const std::string& path) {
  struct stat st;
  // Tests compare the inode before and after a call to tell whether the file was rewritten.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(TrustTest, SetTrustedAndIsTrusted) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string a = NewKey();
  const std::string b = NewKey();
  // This snapshot shows that a rejected key leaves known.json byte for byte unchanged.
  const std::string known = ReadText(dir / "identities/known.json");

  auto st = lib->SetTrusted("ed25519:NOTAKEY", true);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), ::testing::HasSubstr("identity: INVALID_PUBLIC_KEY"));
  EXPECT_EQ(ReadText(dir / "identities/known.json"), known);

  EXPECT_FALSE(*lib->IsTrusted(a));
  ASSERT_TRUE(lib->SetTrusted(a, true));
  EXPECT_TRUE(*lib->IsTrusted(a));
  ASSERT_TRUE(lib->SetTrusted(b, false));  // a never-seen key gets a record
  EXPECT_FALSE(*lib->IsTrusted(b));
  ASSERT_TRUE(lib->SetTrusted(a, false));
  EXPECT_FALSE(*lib->IsTrusted(a));

  auto ids = lib->Identities();
  ASSERT_TRUE(ids);
  // Both records remain, and neither is trusted, because a was cleared at the previous step; the
  // list comes back sorted by public key.
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_LT((*ids)[0].public_key, (*ids)[1].public_key);
  for (const Identity& id : *ids) {
    EXPECT_FALSE(id.trusted);
    EXPECT_NE(id.first_seen, platform::kZeroTime);
    EXPECT_GE(id.last_seen, id.first_seen);
  }
  // Another handle reads the marks from the file.
  auto other = MustOpen(dir.path());
  // The change is made through lib after other was opened, so other must read the file again to
  // report it.
  ASSERT_TRUE(lib->SetTrusted(b, true));
  EXPECT_TRUE(*other->IsTrusted(b));
}

// One domain's history of presented bindings, in order; a failed step
// changes nothing.
TEST(BindingTest, Rules) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string k1 = NewKey();
  const std::string k2 = NewKey();
  const std::string p5(64, '5');
  const std::string p5b(64, 'b');
  const std::string p6(64, '6');
  const std::string p1(64, '1');

  // kKept means accepted_at stays that of the previous stored binding, and kNow means it equals
  // this write's last_consulted; failing steps leave it at {} and it is not checked.
  enum class Accepted { kKept, kNow };  // what "accepted_at" becomes
  // The steps go in order against one domain: first use needs the first_use flag; a lower sequence
  // is a rollback; an equal sequence must carry the same payload; a new key needs key_change even
  // when first_use is set, and then a lower sequence (1 after 6) is allowed; returning to the old
  // key is another change.
  const struct {
    const char* what;
    bool first_use;
    bool key_change;
    std::string key;
    int64_t sequence;
    std::string payload;
    std::string error;  // empty for success
    Accepted accepted;
  } steps[] = {
      {"first use without acceptance", false, false, k1, 5, p5, "TOFU_REQUIRED", {}},
      {"first use accepted", true, false, k1, 5, p5, "", Accepted::kNow},
      {"rollback", false, false, k1, 4, p5, "INDEX_ROLLBACK", {}},
      {"same sequence, same payload", false, false, k1, 5, p5, "", Accepted::kKept},
      {"same sequence, other payload", false, false, k1, 5, p5b, "INDEX_CONFLICT", {}},
      {"higher sequence", false, false, k1, 6, p6, "", Accepted::kKept},
      {"first-use acceptance does not cover a key change",
       true,
       false,
       k2,
       7,
       p1,
       "DOMAIN_KEY_CHANGED: site.test changed from " + k1 + " to " + k2,
       {}},
      {"key change accepted, lower sequence", false, true, k2, 1, p1, "", Accepted::kNow},
      {"old key again without acceptance",
       false,
       false,
       k1,
       9,
       p6,
       "DOMAIN_KEY_CHANGED: site.test changed from " + k2 + " to " + k1,
       {}},
  };
  // The last binding that was stored successfully; an empty domain means no step has succeeded
  // yet.
  Binding last;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string before = ReadText(dir / "indexes/locations.json");
    Binding presented;
    presented.domain = "site.test";
    presented.public_key = s.key;
    presented.sequence = s.sequence;
    presented.payload_hash = s.payload;
    // The clock is taken before the call, so the stored last_consulted must not be earlier.
    const platform::Time start = platform::Now();
    auto st = lib->AcceptBinding(s.first_use, s.key_change, presented);
    // The binding is read back after every step, whether it failed or not.
    auto found = lib->Binding("site.test");
    ASSERT_TRUE(found) << found.error().message();
    const std::optional<Binding>& stored = *found;
    if (!s.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), s.error);
      EXPECT_EQ(ReadText(dir / "indexes/locations.json"), before);
      // A binding is stored exactly when some earlier step succeeded; for the first step, nothing
      // is.
      ASSERT_EQ(stored.has_value(), !last.domain.empty());
      if (stored) {
        // Comparing the JSON forms checks every field at once.
        EXPECT_EQ(platform::ToJson(*stored), platform::ToJson(last));
      }
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->public_key, s.key);
    EXPECT_EQ(stored->sequence, s.sequence);
    EXPECT_EQ(stored->payload_hash, s.payload);
    EXPECT_GE(stored->last_consulted, start);
    if (s.accepted == Accepted::kNow) {
      EXPECT_EQ(stored->accepted_at, stored->last_consulted);
    } else {
      EXPECT_EQ(stored->accepted_at, last.accepted_at);
      // This needs the clock to move forward between steps; an equal time fails.
      EXPECT_GT(stored->last_consulted, last.last_consulted);
    }
    last = *stored;
  }
  // A domain never accepted still requires first use, and nothing gets stored for it.
  EXPECT_TRUE(
      errors::Is(lib->AcceptBinding(false, false, Binding{"new.test", k1, 1, p1}).error(), TofuRequired()));
  EXPECT_FALSE(*lib->Binding("new.test"));
}

// Domains are inserted as zeta, alpha, mid, and the results must come back sorted, not in
// insertion order; an unknown key gives an empty list.
TEST(BindingTest, SourcesForKeyAreSortedDomains) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string k1 = NewKey();
  const std::string k2 = NewKey();
  for (const auto& [domain, key] : {std::pair{"zeta.test", k1}, {"alpha.test", k1}, {"mid.test", k2}}) {
    ASSERT_TRUE(lib->AcceptBinding(true, false, Binding{domain, key, 1, std::string(64, 'a')}));
  }
  EXPECT_EQ(*lib->SourcesForKey(k1), (std::vector<std::string>{"alpha.test", "zeta.test"}));
  EXPECT_EQ(*lib->SourcesForKey(k2), (std::vector<std::string>{"mid.test"}));
  EXPECT_TRUE(lib->SourcesForKey(NewKey())->empty());
}

TEST(SourcesTest, HashSources) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string h(64, 'c');

  // AddHashSource takes a bare 64-character hash; the sha256: prefix is refused.
  EXPECT_EQ(lib->AddHashSource("sha256:" + h, "https://a.test/x").error().message(), "invalid hash source");
  EXPECT_EQ(lib->AddHashSource(h, "http://a.test/x").error().message(),
            "invalid HTTPS location \"http://a.test/x\"");

  ASSERT_TRUE(lib->AddHashSource(h, "https://a.test/1"));
  // The inode after the first write is the reference for showing that an identical repeat rewrites
  // nothing.
  const ino_t written = Inode(dir / "indexes/locations.json");
  ASSERT_TRUE(lib->AddHashSource(h, "https://a.test/1"));
  EXPECT_EQ(Inode(dir / "indexes/locations.json"), written);  // a repeat writes nothing
  for (int i = 2; i <= 8; i++) ASSERT_TRUE(lib->AddHashSource(h, "https://a.test/" + std::to_string(i)));
  // Eight distinct locations fill the limit, so the ninth is refused and the count stays at 8.
  EXPECT_EQ(lib->AddHashSource(h, "https://a.test/9").error().message(), "too many sources for hash");
  EXPECT_EQ(lib->SourcesForHash(h)->size(), 8u);

  // Configured locations come first; a recorded repeat of one is dropped.
  Config config = lib->Config();
  // The configuration keys hashes with the sha256: prefix, unlike AddHashSource.
  config.known_locations["sha256:" + h] = {"https://conf.test/a", "https://a.test/3"};
  ASSERT_TRUE(lib->SaveConfig(config));
  const std::vector<std::string> sources = *lib->SourcesForHash(h);
  // That is 2 configured plus 8 recorded, minus the recorded copy of a.test/3, giving 9.
  ASSERT_EQ(sources.size(), 9u);
  EXPECT_EQ(sources[0], "https://conf.test/a");
  EXPECT_EQ(sources[1], "https://a.test/3");
  // Recorded locations follow in the order they were added, skipping /3.
  EXPECT_EQ(sources[2], "https://a.test/1");
  EXPECT_EQ(sources[3], "https://a.test/2");
  EXPECT_EQ(sources[4], "https://a.test/4");
  EXPECT_TRUE(lib->SourcesForHash(std::string(64, 'd'))->empty());
}

// A failed refresh never reads as absence: every query reports it.
TEST(TrustTest, ReadsReportAFailedRefresh) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const std::string k = NewKey();
  ASSERT_TRUE(lib->SetTrusted(k, true));
  ASSERT_TRUE(lib->AcceptBinding(true, false, Binding{"site.test", k, 1, std::string(64, 'a')}));
  ASSERT_TRUE(lib->AddHashSource(std::string(64, 'a'), "https://a.test/"));
  // After heads.json is replaced with a document the library refuses, every read fails with the
  // same message.
  ASSERT_TRUE(writeAtomic(dir / "indexes/heads.json", R"({"format":2,"heads":{}})", 0600));
  const std::string want = "unsupported or invalid heads.json";
  // Even queries whose data lives in other files report the heads.json failure instead of an empty
  // answer.
  EXPECT_EQ(lib->IsTrusted(k).error().message(), want);
  EXPECT_EQ(lib->Binding("site.test").error().message(), want);
  EXPECT_EQ(lib->SourcesForKey(k).error().message(), want);
  EXPECT_EQ(lib->SourcesForHash(std::string(64, 'a')).error().message(), want);
  EXPECT_EQ(lib->Head(k, "news").error().message(), want);
  EXPECT_EQ(lib->Identities().error().message(), want);
}

}  // namespace
}  // namespace zul::storage

namespace zul::storage {
namespace {

// A handle that keeps its decoded state still sees every change another
// handle (or process) makes, however quickly one follows another: a file
// changed within the clock's resolution of a read is decoded again.
TEST(TrustTest, KeptStateSeesEveryChangeOfAnotherHandle) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  auto other = MustOpen(dir.path());
  ASSERT_TRUE(lib && other);
  const std::string a = NewKey();
  const std::string b = NewKey();
  // Over twenty rounds the two marks swap, so known.json keeps one size, and lib must decode it
  // again although the writes come within the clock's resolution of its reads.
  for (int i = 0; i < 20; i++) {
    SCOPED_TRACE(i);
    // Same size every time: only the trust marks trade places.
    ASSERT_TRUE(other->SetTrusted(a, i % 2 == 0));
    ASSERT_TRUE(other->SetTrusted(b, i % 2 != 0));
    EXPECT_EQ(*lib->IsTrusted(a), i % 2 == 0);
    EXPECT_EQ(*lib->IsTrusted(b), i % 2 != 0);
  }
}

// The configuration is read again with the state files, so a long-running
// handle sees what another process saved.
TEST(TrustTest, KeptHandleSeesAnotherHandlesConfiguration) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  auto other = MustOpen(dir.path());
  ASSERT_TRUE(lib && other);
  for (const char* theme : {"dark", "light", "dark"}) {
    SCOPED_TRACE(theme);
    // The callback edits the configuration and returns an empty Status, which counts as success.
    ASSERT_TRUE(other->UpdateConfig([&](Config& c) -> Status {
      c.theme = theme;
      return {};
    }));
    // A state query makes lib read the files again, config.json included, before Config() is
    // checked; the sequence dark, light, dark also covers a return to an earlier value.
    ASSERT_TRUE(lib->Identities());
    EXPECT_EQ(lib->Config().theme, theme);
  }
  // A truncated config.json makes the next refresh fail with the decoder's error instead of
  // keeping the old configuration.
  WriteText(dir / "config.json", "{");
  auto st = lib->Identities();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid config.json: unexpected EOF");
}

}  // namespace
}  // namespace zul::storage
