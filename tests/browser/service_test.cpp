// The browser service over a real library: opening, the back/forward
// history, the listing, identities, editions and the configuration.
#include "browser/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "browser/listing.h"
#include "fixture.h"
#include "identity/key_file.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "resolver/error.h"
#include "resolver/network_client.h"

namespace zul::browser {
namespace {

using ::testing::HasSubstr;
using testing::PackPage;
using testing::Page;
using testing::ServiceTest;

// The page an open renders is kept for its object file, so the content
// ticket that follows serves it, and a later open shows it, rather than
// rendering again.
TEST_F(ServiceTest, AnOpenedPageIsKeptForItsContent) {
  const std::string hp = Import(PackPage({}, std::nullopt));
  // The cache starts empty, so the single page counted next comes from this open.
  ASSERT_EQ(service_->Pages().size(), 0u);
  auto r = Open(Address(hp) + "/page.md");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(service_->Pages().size(), 1u);
  auto page = service_->Page(hp, "page.md");
  ASSERT_TRUE(page) << page.error().message();
  // The page served for the content is the very HTML the open produced, not a second rendering.
  EXPECT_EQ(page->get(), &r->document->html);
  auto again = Open(Address(hp) + "/page.md");
  ASSERT_TRUE(again) << again.error().message();
  // A repeated open with an unchanged file reuses the kept document and adds no cache entry.
  EXPECT_EQ(again->document, r->document);
  EXPECT_EQ(again->raw_manifest, r->raw_manifest);
  EXPECT_EQ(again->expanded_size, r->expanded_size);
  EXPECT_EQ(service_->Pages().size(), 1u);

  // An object file replaced by a copy of itself (another inode: the copy
  // exists before the original goes) is read and rendered afresh.
  const std::string path = library_->objectPath(hp);
  // Copying and renaming gives the object path a new file identity with the same bytes, so the
  // kept page no longer matches.
  std::filesystem::copy_file(path, path + ".copy");
  std::filesystem::rename(path + ".copy", path);
  auto rewritten = Open(Address(hp) + "/page.md");
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_NE(rewritten->document, r->document);

  // A file the object lacks is Unrenderable, while a removed object fails with some other error,
  // so callers can tell the two apart.
  auto missing = service_->Page(hp, "nowhere.md");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), Unrenderable())) << missing.error().message();
  ASSERT_TRUE(service_->Remove(hp));
  auto gone = service_->Page(hp, "page.md");
  ASSERT_FALSE(gone);
  EXPECT_FALSE(errors::Is(gone.error(), Unrenderable())) << gone.error().message();
}

TEST_F(ServiceTest, OpenFillsTheResult) {
  const identity::KeyPair key = *identity::GenerateKey();
  const std::string plain = PackPage({}, std::nullopt);
  const std::string signed_ = PackPage({.name = "journal"}, key.private_key);
  const std::string hp = Import(plain);
  const std::string hs = Import(signed_);

  // An imported unsigned object opened by hash is served locally: UNSIGNED, from cache, with a
  // local:sha256 location and the entry point as its file.
  auto r = Open(Address(hp));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->uri, Address(hp));
  EXPECT_EQ(r->object.hash, hp);
  EXPECT_EQ(r->state, "UNSIGNED");
  EXPECT_FALSE(r->trusted);
  EXPECT_TRUE(r->from_cache);
  EXPECT_FALSE(r->offline);
  EXPECT_EQ(r->location, "local:sha256/" + hp);
  EXPECT_EQ(r->file, "index.md");
  // The two links are page.md and the peer address, in document order.
  ASSERT_EQ(r->document->links.size(), 2u);
  EXPECT_EQ(r->document->links[0].destination, "page.md");
  EXPECT_THAT(r->document->html, HasSubstr("hello"));
  auto got = library_->Get(hp);
  ASSERT_TRUE(got);
  EXPECT_EQ(r->raw_manifest, got->first.manifest.raw);
  EXPECT_EQ(r->manifest, got->first.manifest.value);
  EXPECT_EQ(r->zip_size, static_cast<int64_t>(got->first.zip.size()));
  // index.md, page.md and manifest.json, uncompressed.
  const int64_t pages =
      static_cast<int64_t>(got->first.files[0].data.size() + got->first.files[1].data.size());
  EXPECT_EQ(r->expanded_size, pages + static_cast<int64_t>(r->raw_manifest.size()));
  EXPECT_EQ(r->file_count, 2);

  // The JSON form: "warning" left out, no HTML.
  const std::string json = platform::WriteJson(OpenResultJson(*r), platform::JsonStyle::kCompact);
  EXPECT_THAT(json, ::testing::StartsWith(R"({"uri":"zul://sha256/)"));
  EXPECT_EQ(json.find("\"warning\""), std::string::npos);
  EXPECT_EQ(json.find("hello"), std::string::npos);
  EXPECT_THAT(json, HasSubstr(R"("file_count":2})"));

  // The address's file is rendered instead of the entry point.
  auto second = Open(Address(hp) + "/page.md");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->file, "page.md");
  EXPECT_THAT(second->document->html, HasSubstr("second page"));

  // A signed object: verified, then trusted once its key is marked.
  auto verified = Open(Address(hs));
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->state, "VERIFIED");
  EXPECT_FALSE(verified->trusted);
  ASSERT_TRUE(service_->SetTrusted(key.key_id, true));
  auto trusted = Open(Address(hs));
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->state, "TRUSTED");
  EXPECT_TRUE(trusted->trusted);
  // Current follows the latest successful open.
  ASSERT_NE(service_->Current(), nullptr);
  EXPECT_EQ(service_->Current()->state, "TRUSTED");

  // Offline is the configuration's setting at the time of the open.
  ASSERT_TRUE(service_->SetOffline(true));
  EXPECT_TRUE(service_->Config().offline);
  EXPECT_THAT(storage::testing::ReadText(dir_ / "config.json"), HasSubstr("\"offline\": true"));
  auto offline = Open(Address(hp));
  ASSERT_TRUE(offline);
  EXPECT_TRUE(offline->offline);
}

// A failed open changes neither the history nor the persisted state.
TEST_F(ServiceTest, OpenFailures) {
  const std::string h = Import(PackPage({}, std::nullopt));
  // Offline stops the unstored hash below from being fetched, which is why it fails as
  // OFFLINE_MISS.
  ASSERT_TRUE(service_->SetOffline(true));
  const struct {
    std::string address;
    std::string code;
    std::string message;
  } kCases[] = {
      {"zul://sha256/XYZ", "INVALID_URI", "INVALID_URI"},
      {"https://example.com/", "INVALID_URI", "INVALID_URI"},
      {Address(std::string(64, 'b')), "OFFLINE_MISS", ""},  // not stored, and no network
      {Address(h) + "/missing.md", "FILE_NOT_FOUND", "missing.md"},
  };
  for (const auto& c : kCases) {
    auto r = Open(c.address);
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(CodeName(resolver::CodeOf(r.error())), c.code) << r.error().message();
    EXPECT_THAT(r.error().message(), HasSubstr(c.message));
  }
  // After four failures there is still no current page, no browser index file written, and nothing
  // to go back to.
  EXPECT_EQ(service_->Current(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "indexes/browser.json"));
  auto back = service_->Back(platform::Context());
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(), "NO_HISTORY");
}

// Back and forward through the session's history; each step names the hash
// shown, or "" for NO_HISTORY.
TEST_F(ServiceTest, BackAndForward) {
  std::map<char, std::string> hash;
  for (char c : std::string("ABCD")) hash[c] = Import(PackPage({.body = std::string(1, c)}, std::nullopt));

  enum Action { kOpen, kUpdate, kBack, kForward };
  // Each script is padded to 8 steps. A padding step is value-initialised to kOpen with page 0,
  // and the loop stops there.
  const struct Step {
    Action action;
    char page;  // opened page, or the page expected
    bool fails = false;
  } kScripts[][8] = {
      {{kOpen, 'A'}, {kBack, 0, true}, {kForward, 0, true}},
      {{kOpen, 'A'},
       {kOpen, 'B'},
       {kBack, 'A'},
       {kForward, 'B'},
       {kForward, 0, true},
       {kBack, 'A'},
       {kBack, 0, true}},
      // A new open after going back drops the forward entries.
      {{kOpen, 'A'},
       {kOpen, 'B'},
       {kOpen, 'C'},
       {kBack, 'B'},
       {kBack, 'A'},
       {kOpen, 'D'},
       {kForward, 0, true},
       {kBack, 'A'}},
      // An update is not an entry; the same address twice is two.
      {{kOpen, 'A'}, {kUpdate, 'B'}, {kBack, 0, true}, {kOpen, 'A'}, {kBack, 'A'}, {kBack, 0, true}},
      {{kBack, 0, true}, {kForward, 0, true}},
  };
  for (size_t i = 0; i < std::size(kScripts); i++) {
    SCOPED_TRACE(i);
    // A fresh service per script starts each back/forward list empty. The shared library still
    // records every successful step from every script.
    Service service(library_);
    for (const Step& s : kScripts[i]) {
      if (s.action == kOpen && s.page == 0) break;
      // r starts as a failure, so an action the switch missed can never look like success.
      Result<OpenResult> r = Fail("unset");
      switch (s.action) {
        case kOpen:
          r = service.Open(platform::Context(), Address(hash[s.page]), {});
          break;
        case kUpdate:
          r = service.Open(platform::Context(), Address(hash[s.page]), {.update = true});
          break;
        case kBack:
          r = service.Back(platform::Context());
          break;
        case kForward:
          r = service.Forward(platform::Context());
          break;
      }
      // Running out of history reports NO_HISTORY under the NETWORK_ERROR code.
      if (s.fails) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "NO_HISTORY");
        EXPECT_EQ(CodeName(resolver::CodeOf(r.error())), "NETWORK_ERROR");
        continue;
      }
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->object.hash, hash[s.page]);
    }
  }
  // Every successful open, navigation and update was recorded.
  auto listing = service_->Library("", "");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->history.size(), 17u);
}

// A failed navigation leaves the position moved, so the next step goes past
// the entry that failed.
TEST_F(ServiceTest, FailedNavigationMoves) {
  std::vector<std::string> h;
  for (const char* body : {"a", "b", "c"}) h.push_back(Import(PackPage({.body = body}, std::nullopt)));
  // The list is now a, b, c, with c current.
  for (const std::string& hash : h) ASSERT_TRUE(Open(Address(hash)));
  ASSERT_TRUE(service_->SetOffline(true));
  // Offline plus removal means b can be neither read locally nor fetched, so going back to it
  // fails.
  ASSERT_TRUE(service_->Remove(h[1]));
  auto failed = service_->Back(platform::Context());
  ASSERT_FALSE(failed);
  EXPECT_EQ(CodeName(resolver::CodeOf(failed.error())), "OFFLINE_MISS");
  // This Back starts from b's position, which the failed step already reached, so it lands on a.
  auto back = service_->Back(platform::Context());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->object.hash, h[0]);
  EXPECT_EQ(service_->Current()->object.hash, h[0]);
}

// The persisted history and the back/forward list are separate.
TEST_F(ServiceTest, ClearHistoryKeepsTheSession) {
  const std::string a = Import(PackPage({.body = "a"}, std::nullopt));
  const std::string b = Import(PackPage({.body = "b"}, std::nullopt));
  ASSERT_TRUE(Open(Address(a)));
  ASSERT_TRUE(Open(Address(b)));
  // Clearing the persisted history leaves the session list untouched, so Back still reaches a.
  ASSERT_TRUE(service_->ClearHistory());
  auto back = service_->Back(platform::Context());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->object.hash, a);
  auto state = library_->BrowserState();
  ASSERT_TRUE(state);
  // Only the Back after the clear is recorded in history. The recent list is not cleared and keeps
  // both opens.
  ASSERT_EQ(state->history.size(), 1u);  // the back navigation
  EXPECT_EQ(state->recent.size(), 2u);
}

TEST_F(ServiceTest, LibrarySearchAndSort) {
  const identity::KeyPair k1 = *identity::GenerateKey();
  const identity::KeyPair k2 = *identity::GenerateKey();
  // Titles Alpha, My JOURNAL, Notes and Zeta fix the default order. daily and notes tie on version
  // 3, and other has the highest version.
  const std::string daily =
      Import(PackPage({.name = "daily", .title = "My JOURNAL", .version = 3}, k1.private_key));
  const std::string notes =
      Import(PackPage({.name = "notes", .title = "Notes", .version = 3}, k2.private_key));
  const std::string plain = Import(PackPage({.name = "journal-x",
                                             .title = "Alpha",
                                             .body = "a much longer page body "
                                                     "that makes the file larger"},
                                            std::nullopt));
  const std::string other = Import(PackPage({.name = "misc", .title = "Zeta", .version = 9}, std::nullopt));
  // Only notes and then plain are opened, so only they get an access time and history entries.
  ASSERT_TRUE(Open(Address(notes)));
  ASSERT_TRUE(Open(Address(plain)));
  // a-fav is added second but is expected first in the favourites list.
  ASSERT_TRUE(service_->Core()->ToggleFavorite({"zul://x", "b-fav", "", notes}));
  ASSERT_TRUE(service_->Core()->ToggleFavorite({"zul://y", "a-fav", "", other}));

  const auto sizeOf = [&](const std::string& h) {
    return std::filesystem::file_size(library_->objectPath(h));
  };
  // The longer body must make plain's file larger than other's.
  ASSERT_LT(sizeOf(other), sizeOf(plain));
  // Key ids are random, so the order of the two signed objects under "author" is computed here.
  const bool k1First = k1.key_id < k2.key_id;

  const struct {
    std::string search;
    std::string sort;
    std::vector<std::string> hashes;
  } kCases[] = {
      {"", "", {plain, daily, notes, other}},  // by title
      {"", "name", {plain, daily, notes, other}},
      {"", "no-such-key", {plain, daily, notes, other}},
      {"  Journal\t", "", {plain, daily}},  // title or name, any case
      {k2.key_id.substr(10, 12), "", {notes}},
      {"nothing matches", "", {}},
      {"", "version", {other, daily, notes, plain}},  // equal versions by title
      {"", "author", {plain, other, k1First ? daily : notes, k1First ? notes : daily}},
      {"", "imported", {other, plain, notes, daily}},
      {"", "last-access", {plain, notes, daily, other}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.search + " / " + c.sort);
    auto listing = service_->Library(c.search, c.sort);
    ASSERT_TRUE(listing) << listing.error().message();
    std::vector<std::string> got;
    for (const LibraryItem& item : listing->items) got.push_back(item.object.hash);
    if (c.sort == "author" || c.sort == "last-access") {
      // Pairs that tie (on the empty key; on the second of access, or never
      // opened) may come in either order.
      ASSERT_EQ(got.size(), 4u);
      // The check compares positions 0–1 and 2–3 as unordered pairs.
      for (size_t i : {0, 2}) {
        EXPECT_THAT(std::vector<std::string>(got.begin() + i, got.begin() + i + 2),
                    ::testing::UnorderedElementsAreArray(c.hashes.begin() + i, c.hashes.begin() + i + 2));
      }
      if (c.sort == "author") {  // the signed objects by key
        // For "author" the signed pair has a defined order, so position 2 is pinned as well.
        EXPECT_EQ(got[2], c.hashes[2]);
      }
      continue;
    }
    EXPECT_EQ(got, c.hashes);
  }

  auto listing = service_->Library("", "size");
  ASSERT_TRUE(listing);
  // Size order is only checked as non-decreasing, since equal sizes may tie.
  for (size_t i = 1; i < listing->items.size(); i++) {
    EXPECT_LE(listing->items[i - 1].object.size, listing->items[i].object.size);
  }
  for (const LibraryItem& item : listing->items) {
    EXPECT_EQ(item.favorite, item.object.hash == notes || item.object.hash == other) << item.object.title;
    if (item.object.hash == notes || item.object.hash == plain) {
      // Access times are RFC 3339 UTC to the second and are empty for objects never opened.
      EXPECT_THAT(item.last_access, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
    } else {
      EXPECT_EQ(item.last_access, "");
    }
  }
  ASSERT_EQ(listing->favorites.size(), 2u);
  EXPECT_EQ(listing->favorites[0].name, "a-fav");
  ASSERT_EQ(listing->recent.size(), 2u);
  // Recent lists the latest open first, while history keeps open order with notes first.
  EXPECT_EQ(listing->recent[0].hash, plain);
  ASSERT_EQ(listing->history.size(), 2u);
  EXPECT_EQ(listing->history[0].hash, notes);
}

TEST(ListingTest, AccessTextAndSearchKey) {
  const platform::Time t = *platform::ParseRFC3339("2024-05-01T12:30:45.999999Z");
  // Fractional seconds are dropped, not rounded, so .999999 stays at :45.
  EXPECT_EQ(accessText(t), "2024-05-01T12:30:45Z");
  // Surrounding whitespace is trimmed and letters lowercased. Whitespace alone gives the empty
  // key.
  EXPECT_EQ(searchKey(" \tJourNAL \n"), "journal");
  EXPECT_EQ(searchKey("   "), "");
}

TEST_F(ServiceTest, CreateIdentityWritesAKeyFile) {
  auto id = service_->CreateIdentity();
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_TRUE(id->starts_with("ed25519:"));
  // The file name is the id without its eight-character "ed25519:" prefix.
  const std::string path = dir_ / ("keys/" + id->substr(8) + ".json");
  auto key = identity::ReadKey(path);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->key_id, *id);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The private key file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = service_->CreateIdentity();
  ASSERT_TRUE(again);
  // Each call generates a new key rather than returning an existing one.
  EXPECT_NE(*again, *id);
}

TEST_F(ServiceTest, VersionsImportAndDiscovery) {
  const identity::KeyPair key = *identity::GenerateKey();
  const std::string v1 = PackPage({.version = 1}, key.private_key);
  const std::string v2 = PackPage({.version = 2, .previous = platform::Sha256Hex(v1)}, key.private_key);
  // The service's own import tags the object with source "browser-import", unlike the fixture's
  // "test".
  auto imported = service_->Import(platform::Context(), v2);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->object.source, "browser-import");
  // v1 is stored after v2, so the version list does not depend on import order.
  Import(v1);
  const std::string plain = Import(PackPage({}, std::nullopt));

  auto opened = Open(Address(imported->object.hash));
  ASSERT_TRUE(opened);
  auto versions = service_->Versions(*opened);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  // Versions of a signed object are listed in ascending order.
  EXPECT_EQ((*versions)[0].version, 1);
  EXPECT_EQ((*versions)[1].version, 2);

  auto unsigned_ = Open(Address(plain));
  ASSERT_TRUE(unsigned_);
  auto none = service_->Versions(*unsigned_);
  ASSERT_TRUE(none);
  // An unsigned object has no version chain, so the list is empty rather than an error.
  EXPECT_TRUE(none->empty());

  auto refs = service_->Discovery(plain);
  ASSERT_TRUE(refs) << refs.error().message();
  EXPECT_TRUE(refs->empty());  // the page links to a peer; the manifest declares none
}

// The configured CA file is read for every open.
TEST_F(ServiceTest, ConfiguredCAFile) {
  const std::string h = Import(PackPage({}, std::nullopt));
  const std::string ca = dir_ / "ca.pem";
  const struct {
    std::string content;  // nullopt-like: "-" for a missing file
    std::string message;
  } kCases[] = {
      {"no certificate here\n", "configured TLS CA contains no certificates"},
      {std::string(resolver::kMaxCAFile + 1, 'x'), "read configured TLS CA: " + ca + " exceeds 1048576 bytes"},
      {"-", "read configured TLS CA: "},
  };
  // Each case starts from a removed CA file, so the "-" case really has no file.
  for (const auto& c : kCases) {
    std::filesystem::remove(ca);
    // The oversized case is one byte over kMaxCAFile.
    if (c.content != "-") storage::testing::WriteText(ca, c.content);
    storage::Config config = service_->Config();
    config.network_policy.tls_ca_file = ca;
    ASSERT_TRUE(service_->SaveConfig(config));
    // The object is stored locally, yet each open still fails on the configured CA file.
    auto r = Open(Address(h));
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace zul::browser
