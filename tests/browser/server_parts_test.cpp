// The cache of rendered pages, which needs no socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/page_cache.h"

namespace zul::browser {
namespace {

// The cache of rendered pages: least recently used goes first, and neither
// bound is ever exceeded.
TEST(PageCache, KeepsWithinItsBoundsAndDropsWhatChanged) {
  const FileIdentity one{1, 10, 100, {1, 0}, {1, 0}};
  const FileIdentity rewritten{1, 10, 100, {1, 0}, {2, 0}};
  auto page = [](size_t n) {
    auto p = std::make_shared<RenderedPage>();
    p->document.html.assign(n, 'p');
    return std::shared_ptr<const RenderedPage>(std::move(p));
  };
  const std::string h(64, 'a');  // keys cost 64 + 1 + the file's length

  PageCache by_entries(PageCacheLimits{2, 1u << 20});
  by_entries.Put(h, "a", one, page(10));
  by_entries.Put(h, "b", one, page(10));
  ASSERT_TRUE(by_entries.Find(h, "a", one));  // now the most recently used
  by_entries.Put(h, "c", one, page(10));
  EXPECT_EQ(by_entries.size(), 2u);
  EXPECT_TRUE(by_entries.Find(h, "a", one));
  EXPECT_FALSE(by_entries.Find(h, "b", one));
  EXPECT_TRUE(by_entries.Find(h, "c", one));

  PageCache by_bytes(PageCacheLimits{100, 3 * 166});  // three pages of 100
  for (std::string f : {"a", "b", "c", "d"}) by_bytes.Put(h, f, one, page(100));
  EXPECT_EQ(by_bytes.size(), 3u);
  EXPECT_EQ(by_bytes.bytes(), 3u * 166);
  EXPECT_FALSE(by_bytes.Find(h, "a", one));
  // Replacing a page counts it once.
  by_bytes.Put(h, "d", one, page(50));
  EXPECT_EQ(by_bytes.bytes(), 2u * 166 + 116);
  // A large page is kept, pushing out what it must; only one over the
  // whole bound is not kept, and it pushes nothing out.
  PageCache by_page(PageCacheLimits{100, 300});
  by_page.Put(h, "small", one, page(10));
  by_page.Put(h, "big", one, page(300));
  EXPECT_FALSE(by_page.Find(h, "big", one));
  EXPECT_EQ(by_page.size(), 1u);
  by_page.Put(h, "large", one, page(200));
  EXPECT_TRUE(by_page.Find(h, "large", one));
  EXPECT_EQ(by_page.size(), 1u);
  by_page.Put(h, "small", one, page(10));

  // Another file identity (written over, replaced) is a miss and drops it.
  EXPECT_FALSE(by_page.Find(h, "small", rewritten));
  EXPECT_EQ(by_page.size(), 0u);
  EXPECT_EQ(by_page.bytes(), 0u);
  // The same file of another object is another page.
  by_page.Put(h, "small", one, page(10));
  EXPECT_FALSE(by_page.Find(std::string(64, 'b'), "small", one));
}

// A page is rendered once for all the requests that want it, at once or
// later, until its file changes; a failed render is not shared or kept.
TEST(PageCache, RendersEachPageOnceWhileItsFileIsUnchanged) {
  const FileIdentity one{1, 10, 100, {1, 0}, {1, 0}};
  const FileIdentity rewritten{1, 10, 100, {1, 0}, {2, 0}};
  const std::string h(64, 'a');
  struct Case {
    std::string name;
    bool succeeds;
    FileIdentity second;  // the identity the second round of requests sees
    int renders;          // over both rounds of four parallel requests
  } cases[] = {
      {"unchanged", true, one, 1},
      {"written over between the rounds", true, rewritten, 2},
      {"failing", false, one, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageCache cache;
    std::atomic<int> renders{0};
    auto render = [&]() -> std::shared_ptr<const RenderedPage> {
      renders++;
      // Long enough for the other requests to arrive while it runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!c.succeeds) return nullptr;
      auto page = std::make_shared<RenderedPage>();
      page->document.html = "page";
      return page;
    };
    for (const FileIdentity& identity : {one, c.second}) {
      std::vector<std::thread> requests;
      std::atomic<int> answered{0};
      for (int i = 0; i < 4; ++i) {
        requests.emplace_back([&] {
          auto page = cache.FindOrRender(h, "index.md", identity, render);
          if (page && page->document.html == "page") answered++;
        });
      }
      for (auto& t : requests) t.join();
      EXPECT_EQ(answered, c.succeeds ? 4 : 0);
    }
    EXPECT_EQ(renders, c.renders);
  }
}

}  // namespace
}  // namespace zul::browser
