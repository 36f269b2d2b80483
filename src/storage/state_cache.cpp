/*
 * Tells whether a state file is still the version held in memory. remember stores the file's stat
 * identity after a decode or write, plus a byte digest when it changed within kRacyWindowSeconds.
 * compare matches a fresh stat against that identity, and for kCompare the caller digests the
 * bytes with contentDigest and asks sameBytes.
 */
#include "storage/state_cache.h"

#include <time.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace zul::storage {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file that st describes changed within the window before now;
// nothing when the clock cannot be read.
std::optional<bool> changedRecently(const struct stat& st) {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  // The later of the two seconds counts: with now at 100 s, a latest change at 99 s is racy (1 <
  // 2), and one at 98 s is not.
  const time_t latest = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim.tv_sec : st.st_mtim.tv_sec;
  return now.tv_sec - latest < stateCache::kRacyWindowSeconds;
}

}  // namespace

void contentDigest::fold(std::string_view block) {
  state_ = (state_ ^ std::hash<std::string_view>{}(block)) * 0x100000001b3ULL;
}

void contentDigest::add(std::string_view piece) {
  length_ += piece.size();
  if (!pending_.empty()) {
    // Completes a pending block first, so blocks always start at multiples of kBlock: 61440
    // pending bytes plus a 10240-byte piece fold one block and leave 6144 pending.
    const size_t take = std::min(kBlock - pending_.size(), piece.size());
    pending_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (pending_.size() < kBlock) return;
    fold(pending_);
    pending_.clear();
  }
  // Whole blocks straight from the piece; only a tail is copied.
  for (; piece.size() >= kBlock; piece.remove_prefix(kBlock)) fold(piece.substr(0, kBlock));
  pending_.assign(piece);
}

size_t contentDigest::value() const {
  contentDigest last = *this;
  if (!last.pending_.empty()) last.fold(last.pending_);
  return last.state_ ^ static_cast<size_t>(length_);
}

stateCache::look stateCache::compare(const struct stat& st, bool need_records) const {
  if (!id_ || (need_records && !records_) || id_->dev != st.st_dev || id_->ino != st.st_ino ||
      id_->size != st.st_size ||
      !sameTime(id_->mtime, st.st_mtim) || !sameTime(id_->ctime, st.st_ctim)) {
    return look::kChanged;
  }
  if (!id_->racy) return look::kHeld;
  // A racy identity without a digest cannot be confirmed, so the file is read again.
  return id_->digest ? look::kCompare : look::kChanged;
}

bool stateCache::sameBytes(size_t digest) const { return id_ && id_->digest && *id_->digest == digest; }

bool stateCache::racy(const struct stat& st) { return changedRecently(st).value_or(true); }

void stateCache::remember(const struct stat& st, std::optional<size_t> digest, bool records) {
  // Cleared first, so an unreadable clock leaves nothing remembered and the next compare reports
  // kChanged.
  id_.reset();
  records_ = records;
  const std::optional<bool> racy = changedRecently(st);
  if (!racy) return;
  if (!*racy) digest.reset();
  id_ = identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, *racy, digest};
}

}  // namespace zul::storage
