#include "storage/state_cache.h"

#include <time.h>

#include <functional>

namespace zul::storage {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

size_t digestOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

}  // namespace

stateCache::look stateCache::compare(const struct stat& st) const {
  if (!id_ || id_->dev != st.st_dev || id_->ino != st.st_ino || id_->size != st.st_size ||
      !sameTime(id_->mtime, st.st_mtim) || !sameTime(id_->ctime, st.st_ctim)) {
    return look::kChanged;
  }
  if (!id_->racy) return look::kHeld;
  return id_->digest ? look::kCompare : look::kChanged;
}

bool stateCache::sameBytes(std::string_view bytes) const {
  return id_ && id_->digest && *id_->digest == digestOf(bytes);
}

void stateCache::remember(const struct stat& st, std::optional<std::string_view> bytes) {
  id_.reset();
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  const time_t latest = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim.tv_sec : st.st_mtim.tv_sec;
  const bool racy = now.tv_sec - latest < kRacyWindowSeconds;
  std::optional<size_t> digest;
  if (racy && bytes) digest = digestOf(*bytes);
  id_ = identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, racy, digest};
}

}  // namespace zul::storage
