// The browser's favourites, history and recent list in indexes/browser.json.
#include "storage/browser_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridges.h"
#include "platform/fs.h"
#include "storage/library.h"
#include "temp_dir.h"

namespace zul::storage {
namespace {

using ::testing::HasSubstr;
using testing::MustOpen;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// A distinct valid object hash for n.
std::string HashOf(int n) {
  // Zero-padded to 64 lowercase hex digits, so HashOf(5) is 63 zeros followed by "5" and passes as
  // a bare object hash.
  std::string h = fmt::format("{:064x}", n);
  return h;
}

Object ObjectOf(int n) {
  Object o;
  o.hash = HashOf(n);
  o.title = fmt::format("Title {}", n);
  return o;
}

// A fixed base plus an offset keeps times ordered by their argument: At(500) is 500 seconds after
// At(0).
Time At(int seconds) { return Time(std::chrono::seconds(1700000000 + seconds)); }

TEST(BrowserStateTest, BoundsAndOrder) {
  BrowserState state;
  // 501 opens of 101 objects, each object opened about five times.
  for (int i = 0; i < 501; i++)
    recordOpen(state, fmt::format("zul://sha256/{}", i), ObjectOf(i % 101), At(i), true);
  // With 501 opens, a front of uri 1 and a back of uri 500 mean the oldest entry is dropped first
  // once the limit is reached.
  ASSERT_EQ(state.history.size(), kHistoryLimit);
  EXPECT_EQ(state.history.front().uri, "zul://sha256/1");  // the first open is gone
  EXPECT_EQ(state.history.back().uri, "zul://sha256/500");
  // Open 500 used object 500 % 101 = 96.
  EXPECT_EQ(state.history.back().title, "Title 96");
  EXPECT_EQ(state.history.back().visited_at, At(500));

  // Every object was opened, one entry each: the 100 most recent stay,
  // newest first; object 97, last opened at 400, fell out.
  ASSERT_EQ(state.recent.size(), kRecentLimit);
  // Object 96 had the last open of all, at 500 = 4*101 + 96; object 98, last opened at 401, is the
  // oldest entry kept.
  EXPECT_EQ(state.recent.front().hash, HashOf(96));
  EXPECT_EQ(state.recent.front().last_access, At(500));
  EXPECT_EQ(state.recent.back().hash, HashOf(98));
  for (size_t i = 1; i < state.recent.size(); i++)
    EXPECT_GT(state.recent[i - 1].last_access, state.recent[i].last_access);
  for (const RecentEntry& e : state.recent) EXPECT_NE(e.hash, HashOf(97));

  // Without history only the recent list moves.
  const auto history = state.history;
  // The last argument is the persist-history flag.
  recordOpen(state, "zul://sha256/again", ObjectOf(5), At(600), false);
  EXPECT_EQ(state.history, history);
  // Object 5 is already on the list, so it moves to the front with the new time and the size stays
  // at the limit.
  EXPECT_EQ(state.recent.front(), (RecentEntry{HashOf(5), At(600)}));
  EXPECT_EQ(state.recent.size(), kRecentLimit);
}

// Reading the state of a new library yields defaults with format 1 and creates no browser.json.
TEST(BrowserStateTest, FreshLibraryWritesNothing) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  auto state = lib->BrowserState();
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->format, 1);
  EXPECT_TRUE(state->favorites.empty());
  EXPECT_TRUE(state->history.empty());
  EXPECT_TRUE(state->recent.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "indexes/browser.json"));
}

TEST(BrowserStateTest, RecordOpenFollowsPersistHistory) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  // Object 1 is opened twice, so its single recent entry must take the time of the third open.
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/a", ObjectOf(1)));
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/b", ObjectOf(2)));
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/a", ObjectOf(1)));
  auto state = lib->BrowserState();
  ASSERT_TRUE(state);
  ASSERT_EQ(state->history.size(), 3u);  // not de-duplicated
  EXPECT_EQ(state->history[2].uri, "zul://sha256/a");
  EXPECT_EQ(state->history[2].title, "Title 1");
  ASSERT_EQ(state->recent.size(), 2u);
  EXPECT_EQ(state->recent[0].hash, HashOf(1));
  EXPECT_EQ(state->recent[0].last_access, state->history[2].visited_at);
  EXPECT_GT(state->recent[0].last_access, state->history[0].visited_at);

  // With history off an open changes only the recent list; the history
  // kept so far stays until it is cleared.
  auto config = lib->Config();
  // RecordOpen takes the persist-history setting from the saved config, so it must be saved before
  // the next open.
  config.persist_history = false;
  ASSERT_TRUE(lib->SaveConfig(config));
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/c", ObjectOf(3)));
  auto after = lib->BrowserState();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->history, state->history);
  EXPECT_EQ(after->recent.size(), 3u);
  EXPECT_EQ(after->recent[0].hash, HashOf(3));
}

TEST(BrowserStateTest, FavoritesToggleAndClearHistory) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);

  // The bad hashes are empty, prefixed with "sha256:", upper case, and 63 digits long; each is
  // refused before anything is written, as the missing file below shows.
  for (const std::string& bad :
       std::vector<std::string>{"", "sha256:" + HashOf(1), std::string(64, 'A'), std::string(63, 'a')}) {
    auto st = lib->ToggleFavorite(Favorite{"zul://x", "x", "", bad});
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "invalid favorite hash");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "indexes/browser.json"));

  ASSERT_TRUE(lib->ToggleFavorite(Favorite{"zul://site.test/news", "news", "ed25519:K", HashOf(1)}));
  ASSERT_TRUE(lib->ToggleFavorite(Favorite{"zul://sha256/2", "plain", "", HashOf(2)}));
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/2", ObjectOf(2)));
  auto state = lib->BrowserState();
  ASSERT_TRUE(state);
  ASSERT_EQ(state->favorites.size(), 2u);
  // Favourites are keyed by object hash.
  const Favorite& f = state->favorites.at(HashOf(1));
  EXPECT_EQ(f.uri, "zul://site.test/news");
  EXPECT_EQ(f.public_key, "ed25519:K");
  EXPECT_NE(f.added_at, platform::kZeroTime);
  const std::string text = ReadText(dir / "indexes/browser.json");
  // The file is written indented by two spaces, with format first and favorites second.
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"format\": 1,\n  \"favorites\": {"));
  EXPECT_EQ(text.find("\"public_key\": \"\""), std::string::npos);  // left out when empty

  // The second toggle removes whatever address and name it is given.
  ASSERT_TRUE(lib->ToggleFavorite(Favorite{"zul://other", "other", "", HashOf(1)}));
  // ClearHistory empties the history and leaves favourites and the recent list as they were.
  ASSERT_TRUE(lib->ClearHistory());
  auto after = lib->BrowserState();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->favorites.count(HashOf(1)), 0u);
  EXPECT_EQ(after->favorites.count(HashOf(2)), 1u);
  EXPECT_TRUE(after->history.empty());
  EXPECT_EQ(after->recent, state->recent);
}

// Every operation refuses a damaged file and leaves it as it is.
TEST(BrowserStateTest, DamagedFile) {
  // A null message means every operation succeeds. Any other message must appear in every error,
  // and the empty string matches any message. A null favorites member and format 2 are refused,
  // while format 0 with null lists, and an empty object, are read.
  const struct {
    const char* text;
    const char* message;  // empty: the file reads
  } kCases[] = {
      {R"({"format":1,"favorites":null,"history":[],"recent":[]})", "invalid browser.json"},
      {R"({"format":2,"favorites":{},"history":[],"recent":[]})", "invalid browser.json"},
      {R"({"format":1,"favorites":{},"pinned":[]})", "unknown field"},
      {R"({"format":1,"favorites":{}} {})", "content after JSON document"},
      {R"({"format":1,"favorites":{)", ""},  // malformed: any decoder message
      {R"({"format":0,"favorites":{},"history":null,"recent":null})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    auto lib = MustOpen(dir.path());
    ASSERT_TRUE(lib);
    WriteText(dir / "indexes/browser.json", c.text);
    auto read = lib->BrowserState();
    // The read's failure is turned into a Status so that all four results can be checked in one
    // loop.
    Status results[] = {
        read ? Status() : Status(Fail(read.error())),
        lib->RecordOpen("zul://sha256/1", ObjectOf(1)),
        lib->ToggleFavorite(Favorite{"zul://sha256/1", "n", "", HashOf(1)}),
        lib->ClearHistory(),
    };
    for (const Status& st : results) {
      if (c.message == nullptr) {
        EXPECT_TRUE(st) << st.error().message();
        continue;
      }
      ASSERT_FALSE(st);
      EXPECT_THAT(st.error().message(), HasSubstr(c.message));
    }
    // A refused file must keep its exact bytes, including after the three write attempts.
    if (c.message != nullptr) {
      EXPECT_EQ(ReadText(dir / "indexes/browser.json"), c.text);
    }
  }
}

TEST(BrowserStateTest, FailedWriteKeepsTheFile) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  ASSERT_TRUE(lib->RecordOpen("zul://sha256/1", ObjectOf(1)));
  const std::string before = ReadText(dir / "indexes/browser.json");
  // Only the rename of browser.json fails, so the new content is written but never put in place.
  platform::SetFaultInjector([](std::string_view op, const std::string& path) {
    return op == "rename" && path.find("browser.json") != std::string::npos ? EIO : 0;
  });
  auto st = lib->RecordOpen("zul://sha256/2", ObjectOf(2));
  platform::SetFaultInjector({});
  ASSERT_FALSE(st);
  EXPECT_EQ(ReadText(dir / "indexes/browser.json"), before);
  // A failed write must remove its ".zul-write-" temporary file rather than leave it in indexes.
  for (const auto& e : std::filesystem::directory_iterator(dir / "indexes")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".zul-write-")) << e.path();
  }
}

}  // namespace
}  // namespace zul::storage
