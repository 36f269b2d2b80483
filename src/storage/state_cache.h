// Remembering the state files last read or written, so that a refresh
// decodes only a file that changed since, and the catalogue is re-encoded
// only where its records changed. Both give exactly what decoding or
// encoding afresh would give.
#ifndef ZUL_STORAGE_STATE_CACHE_H_
#define ZUL_STORAGE_STATE_CACHE_H_

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"
#include "storage/state_files.h"
#include "storage/states.h"

namespace zul::storage {

// Makes dst equal to src, keeping the entries of dst that are equal
// already, so that an unchanged map costs comparisons, not copies.
template <class V>
void syncMap(std::map<std::string, V>& dst, const std::map<std::string, V>& src) {
  auto d = dst.begin();
  for (auto s = src.begin(); s != src.end(); ++s) {
    while (d != dst.end() && d->first < s->first) d = dst.erase(d);
    if (d != dst.end() && d->first == s->first) {
      if (!(d->second == s->second)) d->second = s->second;
      ++d;
    } else {
      dst.emplace_hint(d, s->first, s->second);
    }
  }
  dst.erase(d, dst.end());
}

// dst = src, by syncMap for the large maps.
void assignState(libraryState& dst, const libraryState& src);
void assignState(headState& dst, const headState& src);
void assignState(locationState& dst, const locationState& src);
void assignState(identityState& dst, const identityState& src);

// The last version of one state file that was decoded or written.
template <class S>
class stateCache {
 public:
  // The decoded content of the file name beneath dir (decoded by the strict rules
  // into a fresh record), or nullptr when the file does not exist. Read and
  // decode failures are returned. A file whose bytes are the remembered ones
  // is not decoded again. The bytes, not the file's identity, decide: a
  // rename can reuse an inode and coarse timestamps can repeat, so two
  // versions of a file may look alike to stat.
  Result<const S*> load(const platform::Directory& dir, const std::string& name) {
    auto read = readFile(dir, name);
    if (!read) {
      if (platform::IsNotExist(read.error())) return static_cast<const S*>(nullptr);
      return Fail(read.error());
    }
    std::string bytes = std::move(*read);
    if (bytes_ && *bytes_ == bytes) return &state_;
    bytes_.reset();
    S fresh;
    ZUL_RETURN_IF_ERROR(decodeStrictJSON(bytes, &fresh));
    state_ = std::move(fresh);
    bytes_ = std::move(bytes);
    return &state_;
  }

  // Records that bytes, the encoding of state, were just written. Only for
  // a state that reads back exactly as it is (see catalogueEncoder::lossless).
  void stored(std::string bytes, const S& state) {
    bytes_ = std::move(bytes);
    assignState(state_, state);
  }

  // Forgets the remembered version: the next load decodes.
  void forget() { bytes_.reset(); }

 private:
  std::optional<std::string> bytes_;
  S state_;
};

// Encodes catalogues as encodeStateJSON does, keeping the text of each
// record so that an unchanged record is not encoded again.
class catalogueEncoder {
 public:
  // The text, valid until the next call.
  const std::string& encode(const libraryState& state);

  // Whether the last encoded catalogue decodes back to exactly itself: every
  // text in it is valid UTF-8 (the writer replaces invalid bytes).
  bool lossless() const { return lossless_; }

 private:
  struct record {
    Object object;
    std::string text;  // "<key>": and the record, indented
    bool lossless = true;
  };
  std::map<std::string, record> records_;  // by hash
  bool lossless_ = false;
  std::string out_;  // the last text, its buffer kept for the next
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_CACHE_H_
