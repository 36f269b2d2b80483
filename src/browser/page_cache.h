// Internal: rendered pages kept by the local server. An object is an
// immutable file named by its hash and rendering depends on nothing but the
// object's bytes and the file, so a page rendered once is what every later
// render of (hash, file) would give, and what an open reads from the
// object beside the page (its manifest and sizes) is the same every time. Each page is kept with the identity of
// the object file it was read from (device, inode, size, modification and
// change times): the server checks that identity on every request, so an
// object removed from the library, or a file replaced or changed since,
// is never answered from here.
#ifndef ZUL_BROWSER_PAGE_CACHE_H_
#define ZUL_BROWSER_PAGE_CACHE_H_

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/json.h"
#include "renderer/render.h"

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

// One rendered page and what an open shows of the object it came from.
struct RenderedPage {
  renderer::Document document;
  platform::Json manifest;
  std::string raw_manifest;   // the manifest's exact bytes
  int64_t zip_size = 0;       // bytes of the ZIP payload
  int64_t expanded_size = 0;  // uncompressed bytes of every payload entry
  int64_t file_count = 0;     // the cartridge's resources

  // The bytes it holds, for the cache's bound.
  size_t Cost() const;
};

struct PageCacheLimits {
  // A reader moves between a few pages at a time (the one shown, back and
  // forward, the recently opened ones), and every open issues a fresh
  // ticket for the same page: 64 pages hold that working set many times
  // over.
  size_t entries = 64;
  // Rendered pages are mostly tens of KiB; the renderer's budgets hold
  // the largest under about 6 MiB (and its manifest within 64 KiB), so
  // 32 MiB keeps at least five of them and any page is kept, whatever its
  // size.
  size_t bytes = 32u << 20;
};

// A bounded, least-recently-used map from (hash, file) to a rendered page.
// Only successful renders are kept: a failure is tried afresh every time.
// Safe for concurrent use; requests for a page that is being rendered wait
// for that render rather than repeat it.
class PageCache {
 public:
  explicit PageCache(PageCacheLimits limits = {}) : limits_(limits) {}

  // The page of (hash, file) if it was rendered from a file of exactly
  // identity; an entry for another identity is dropped.
  std::shared_ptr<const RenderedPage> Find(std::string_view hash, std::string_view file,
                                          const FileIdentity& identity);
  // The page of (hash, file) for a file of identity: the kept one, else
  // what render gives, kept when it is not null. While one caller renders a
  // page, others asking for the same page and identity wait and take its
  // result; when it fails, each renders for itself.
  using Renderer = std::function<std::shared_ptr<const RenderedPage>()>;
  std::shared_ptr<const RenderedPage> FindOrRender(std::string_view hash, std::string_view file,
                                                  const FileIdentity& identity, const Renderer& render);
  // Keeps page for (hash, file) as read from a file of identity, then drops
  // the least recently used pages until both bounds hold. A page larger
  // than the whole bound is not kept.
  void Put(std::string_view hash, std::string_view file, const FileIdentity& identity,
           std::shared_ptr<const RenderedPage> page);

  size_t size() const;
  size_t bytes() const;

 private:
  struct Entry {
    std::string key;
    FileIdentity identity;
    std::shared_ptr<const RenderedPage> page;
    size_t cost = 0;
  };
  using Order = std::list<Entry>;  // most recently used first

  // A render in progress, until its page is kept or it fails.
  struct Rendering {
    std::string key;
    FileIdentity identity;
  };

  static std::string keyOf(std::string_view hash, std::string_view file);
  std::shared_ptr<const RenderedPage> findLocked(const std::string& key, const FileIdentity& identity);
  void putLocked(Entry entry);
  bool renderingLocked(const std::string& key, const FileIdentity& identity) const;
  void erase(Order::iterator it);

  const PageCacheLimits limits_;
  mutable std::mutex mu_;
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> index_;  // keys point into order_
  size_t bytes_ = 0;
  std::list<Rendering> rendering_;  // a few at most: one per busy worker
  std::condition_variable rendered_;
};

}  // namespace zul::browser

#endif  // ZUL_BROWSER_PAGE_CACHE_H_
