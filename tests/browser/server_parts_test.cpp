// The cache of rendered pages, which needs no socket.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "browser/page_cache.h"

namespace zul::browser {
namespace {

// The cache of rendered pages: least recently used goes first, and neither
// bound is ever exceeded.
TEST(PageCache, KeepsWithinItsBoundsAndDropsWhatChanged) {
  const FileIdentity one{1, 10, 100, {1, 0}, {1, 0}};
  const FileIdentity rewritten{1, 10, 100, {1, 0}, {2, 0}};
  auto page = [](size_t n) { return std::make_shared<const std::string>(n, 'p'); };
  const std::string h(64, 'a');  // keys cost 64 + 1 + the file's length

  PageCache by_entries(PageCacheLimits{2, 1u << 20, 1u << 20});
  by_entries.Put(h, "a", one, page(10));
  by_entries.Put(h, "b", one, page(10));
  ASSERT_TRUE(by_entries.Find(h, "a", one));  // now the most recently used
  by_entries.Put(h, "c", one, page(10));
  EXPECT_EQ(by_entries.size(), 2u);
  EXPECT_TRUE(by_entries.Find(h, "a", one));
  EXPECT_FALSE(by_entries.Find(h, "b", one));
  EXPECT_TRUE(by_entries.Find(h, "c", one));

  PageCache by_bytes(PageCacheLimits{100, 3 * 166, 1u << 20});  // three pages of 100
  for (std::string f : {"a", "b", "c", "d"}) by_bytes.Put(h, f, one, page(100));
  EXPECT_EQ(by_bytes.size(), 3u);
  EXPECT_EQ(by_bytes.bytes(), 3u * 166);
  EXPECT_FALSE(by_bytes.Find(h, "a", one));
  // Replacing a page counts it once.
  by_bytes.Put(h, "d", one, page(50));
  EXPECT_EQ(by_bytes.bytes(), 2u * 166 + 116);
  // A page over the page bound is not kept and pushes nothing out.
  PageCache by_page(PageCacheLimits{100, 1u << 20, 200});
  by_page.Put(h, "small", one, page(10));
  by_page.Put(h, "big", one, page(200));
  EXPECT_FALSE(by_page.Find(h, "big", one));
  EXPECT_EQ(by_page.size(), 1u);

  // Another file identity (written over, replaced) is a miss and drops it.
  EXPECT_FALSE(by_page.Find(h, "small", rewritten));
  EXPECT_EQ(by_page.size(), 0u);
  EXPECT_EQ(by_page.bytes(), 0u);
  // The same file of another object is another page.
  by_page.Put(h, "small", one, page(10));
  EXPECT_FALSE(by_page.Find(std::string(64, 'b'), "small", one));
}

}  // namespace
}  // namespace zul::browser
