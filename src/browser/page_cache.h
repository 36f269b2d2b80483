// Internal: rendered pages kept by the local server. An object is an
// immutable file named by its hash and rendering depends on nothing but the
// object's bytes and the file, so a page rendered once is what every later
// render of (hash, file) would give. Each page is kept with the identity of
// the object file it was read from (device, inode, size, modification and
// change times): the server checks that identity on every request, so an
// object removed from the library, or a file replaced or changed since,
// is never answered from here.
#ifndef ZUL_BROWSER_PAGE_CACHE_H_
#define ZUL_BROWSER_PAGE_CACHE_H_

#include <sys/stat.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zul::browser {

// What identifies one object file on disk. The change time cannot be set
// back by the file's owner, so a file written in place never matches again.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};

  static FileIdentity Of(const struct stat& st);
  bool operator==(const FileIdentity& other) const;
};

struct PageCacheLimits {
  // A reader moves between a few pages at a time (the one shown, back and
  // forward, the recently opened ones), and every open issues a fresh
  // ticket for the same page: 64 pages hold that working set many times
  // over.
  size_t entries = 64;
  // Rendered pages are mostly tens of KiB but can reach a few MiB with
  // images; 32 MiB keeps at least four of the largest.
  size_t bytes = 32u << 20;
  // A page larger than this is rendered on every request rather than
  // pushing most of the others out.
  size_t page_bytes = 8u << 20;
};

// A bounded, least-recently-used map from (hash, file) to a rendered page.
// Only successful renders are kept: a failure is tried afresh every time.
// Safe for concurrent use.
class PageCache {
 public:
  explicit PageCache(PageCacheLimits limits = {}) : limits_(limits) {}

  // The page of (hash, file) if it was rendered from a file of exactly
  // identity; an entry for another identity is dropped.
  std::shared_ptr<const std::string> Find(std::string_view hash, std::string_view file,
                                          const FileIdentity& identity);
  // Keeps html for (hash, file) as read from a file of identity, then drops
  // the least recently used pages until both bounds hold.
  void Put(std::string_view hash, std::string_view file, const FileIdentity& identity,
           std::shared_ptr<const std::string> html);

  size_t size() const;
  size_t bytes() const;

 private:
  struct Entry {
    std::string key;
    FileIdentity identity;
    std::shared_ptr<const std::string> html;
    size_t cost = 0;
  };
  using Order = std::list<Entry>;  // most recently used first

  static std::string keyOf(std::string_view hash, std::string_view file);
  void erase(Order::iterator it);

  const PageCacheLimits limits_;
  mutable std::mutex mu_;
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> index_;  // keys point into order_
  size_t bytes_ = 0;
};

}  // namespace zul::browser

#endif  // ZUL_BROWSER_PAGE_CACHE_H_
