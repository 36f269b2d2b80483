/*
 * Implements the page cache as a recency list of entries (`order_`), a map from key to list
 * position (`index_`), and a list of renders in progress. All of them change only under `mu_`.
 * `FindOrRender` checks for a kept page and waits out a matching render. It then renders with the
 * lock released and keeps a non-null result through `putLocked`. `putLocked` charges each entry
 * its page cost plus key length and evicts from the least recently used end.
 */
#include "browser/page_cache.h"

#include <utility>

namespace zul::browser {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

size_t RenderedPage::Cost() const {
  // The decoded manifest holds about as much as its text.
  size_t cost = document.html.size() + 2 * raw_manifest.size();
  for (const renderer::Link& l : document.links) cost += l.label.size() + l.destination.size();
  for (const std::string& w : document.warnings) cost += w.size();
  return cost;
}

FileIdentity FileIdentity::Of(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return dev == other.dev && ino == other.ino && size == other.size && sameTime(mtime, other.mtime) &&
         sameTime(ctime, other.ctime);
}

std::string PageCache::keyOf(std::string_view hash, std::string_view file) {
  // A hash never holds a NUL, so the key cannot be read two ways.
  std::string key(hash);
  // Hash "ab" and file "x" give the key "ab\0x".
  key += '\0';
  key += file;
  return key;
}

std::shared_ptr<const RenderedPage> PageCache::Find(std::string_view hash, std::string_view file,
                                                   const FileIdentity& identity) {
  const std::string key = keyOf(hash, file);
  std::lock_guard<std::mutex> lock(mu_);
  return findLocked(key, identity);
}

std::shared_ptr<const RenderedPage> PageCache::FindOrRender(std::string_view hash, std::string_view file,
                                                           const FileIdentity& identity, const Renderer& render) {
  const std::string key = keyOf(hash, file);
  std::list<Rendering>::iterator mine;
  {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      // A match moves to the front; an entry for another identity is dropped here, so a replaced
      // file never revives it.
      if (auto page = findLocked(key, identity)) return page;
      // A waiter woken after a failed render finds neither a page nor a render, so it leaves the
      // loop and renders itself.
      if (!renderingLocked(key, identity)) break;
      rendered_.wait(lock);
    }
    mine = rendering_.insert(rendering_.end(), Rendering{key, identity});
  }
  // The render runs unlocked, so requests for other keys go on meanwhile.
  std::shared_ptr<const RenderedPage> page = render();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The marker goes only after the result is kept, so a waiter never sees neither while a page
    // is on its way.
    rendering_.erase(mine);
    if (page) putLocked(Entry{key, identity, page, 0});
  }
  rendered_.notify_all();
  return page;
}

void PageCache::Put(std::string_view hash, std::string_view file, const FileIdentity& identity,
                    std::shared_ptr<const RenderedPage> page) {
  if (!page) return;
  std::lock_guard<std::mutex> lock(mu_);
  putLocked(Entry{keyOf(hash, file), identity, std::move(page), 0});
}

std::shared_ptr<const RenderedPage> PageCache::findLocked(const std::string& key, const FileIdentity& identity) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  if (!(it->second->identity == identity)) {
    erase(it->second);
    return nullptr;
  }
  order_.splice(order_.begin(), order_, it->second);
  return it->second->page;
}

void PageCache::putLocked(Entry entry) {
  entry.cost = entry.page->Cost() + entry.key.size();
  // When the page is not kept, an older entry under the same key stays.
  if (entry.cost > limits_.bytes || limits_.entries == 0) return;
  if (auto it = index_.find(entry.key); it != index_.end()) erase(it->second);
  order_.push_front(std::move(entry));
  index_.emplace(order_.front().key, order_.begin());
  // The new entry is at the front and its cost is within the bound, so the eviction loop stops
  // before reaching it.
  bytes_ += order_.front().cost;
  while (order_.size() > limits_.entries || bytes_ > limits_.bytes) erase(std::prev(order_.end()));
}

bool PageCache::renderingLocked(const std::string& key, const FileIdentity& identity) const {
  for (const Rendering& r : rendering_) {
    if (r.key == key && r.identity == identity) return true;
  }
  return false;
}

void PageCache::erase(Order::iterator it) {
  bytes_ -= it->cost;
  // The index key is a view of the entry's string, so it must go before the list node is freed.
  index_.erase(it->key);
  order_.erase(it);
}

size_t PageCache::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return order_.size();
}

size_t PageCache::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

}  // namespace zul::browser
