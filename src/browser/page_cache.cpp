#include "browser/page_cache.h"

#include <utility>

namespace zul::browser {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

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
  key += '\0';
  key += file;
  return key;
}

std::shared_ptr<const std::string> PageCache::Find(std::string_view hash, std::string_view file,
                                                   const FileIdentity& identity) {
  const std::string key = keyOf(hash, file);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  if (!(it->second->identity == identity)) {
    erase(it->second);
    return nullptr;
  }
  order_.splice(order_.begin(), order_, it->second);
  return it->second->html;
}

void PageCache::Put(std::string_view hash, std::string_view file, const FileIdentity& identity,
                    std::shared_ptr<const std::string> html) {
  if (!html) return;
  Entry entry{keyOf(hash, file), identity, std::move(html), 0};
  entry.cost = entry.html->size() + entry.key.size();
  if (entry.cost > limits_.page_bytes || entry.cost > limits_.bytes || limits_.entries == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = index_.find(entry.key); it != index_.end()) erase(it->second);
  order_.push_front(std::move(entry));
  index_.emplace(order_.front().key, order_.begin());
  bytes_ += order_.front().cost;
  while (order_.size() > limits_.entries || bytes_ > limits_.bytes) erase(std::prev(order_.end()));
}

void PageCache::erase(Order::iterator it) {
  bytes_ -= it->cost;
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
