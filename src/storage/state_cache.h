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

// What tells one version of a file from another. Every state file is
// replaced by a rename, so a new version is a new inode (and ctime).
struct fileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  bool operator==(const fileIdentity&) const = default;
};

// The identity of the file at path, or nothing when it cannot be examined.
std::optional<fileIdentity> identityOf(const std::string& path);

// Reads a whole open file and its identity; closes fd. Errors are PathErrors
// naming path.
struct fileContent {
  std::string bytes;
  fileIdentity identity;
};
Result<fileContent> readOpenFile(int fd, const std::string& path);

// Opens path for reading: the descriptor, or the PathError ("open ...").
Result<int> openForRead(const std::string& path);

// The last version of one state file that was decoded or written.
template <class S>
class stateCache {
 public:
  // Reads path into *out like readJSONState into a fresh record: a missing
  // file leaves *out alone and sets *missing; failures are returned. A file
  // whose identity is the remembered one is not decoded again.
  Status load(const std::string& path, S* out, bool* missing) {
    *missing = false;
    auto fd = openForRead(path);
    if (!fd) {
      if (platform::IsNotExist(fd.error())) {
        *missing = true;
        return {};
      }
      return Fail(fd.error());
    }
    auto content = readOpenFile(*fd, path);
    if (!content) return Fail(content.error());
    if (identity_ && *identity_ == content->identity) {
      *out = state_;
      return {};
    }
    identity_.reset();
    ZUL_RETURN_IF_ERROR(decodeStrictJSON(content->bytes, out));
    identity_ = content->identity;
    state_ = *out;
    return {};
  }

  // Records that state was just written to path. Only for a state that
  // reads back exactly as it is (see catalogueEncoder::lossless).
  void stored(const std::string& path, const S& state) {
    identity_ = identityOf(path);
    if (identity_) state_ = state;
  }

  // Forgets the remembered version: the next load decodes.
  void forget() { identity_.reset(); }

 private:
  std::optional<fileIdentity> identity_;
  S state_;
};

// Encodes catalogues as encodeStateJSON does, keeping the text of each
// record so that an unchanged record is not encoded again.
class catalogueEncoder {
 public:
  std::string encode(const libraryState& state);

  // Whether the last encoded catalogue decodes back to exactly itself: every
  // text in it is valid UTF-8 (the writer replaces invalid bytes).
  bool lossless() const { return lossless_; }

 private:
  struct record {
    Object object;
    std::string text;
    bool lossless = true;
  };
  std::map<std::string, record> records_;  // by hash
  bool lossless_ = false;
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_CACHE_H_
