// Remembering which version of a file the library's in-memory record holds,
// so that a refresh decodes a state file (or the configuration) only when it
// changed since it was last decoded or written.
#ifndef ZUL_STORAGE_STATE_CACHE_H_
#define ZUL_STORAGE_STATE_CACHE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zul::storage {

// A digest of bytes that arrive piece by piece (a file read or written in
// pieces): the same value however the bytes are cut.
class contentDigest {
 public:
  void add(std::string_view piece);
  size_t value() const;

 private:
  static constexpr size_t kBlock = 64 * 1024;
  void fold(std::string_view block);

  std::string pending_;  // the start of a block not yet complete
  size_t state_ = 0;
  uint64_t length_ = 0;
};

// Files are replaced by renaming a new file over them, so a change gives
// another inode, size or change time. Two versions can still look alike: a
// later replacement may reuse a freed inode, with the same size, within the
// same tick of the file system's clock. So an identity alone is trusted only
// when the file's times lie well before the moment it was taken
// (kRacyWindowSeconds): any later change then carries a later change time.
// For a file changed just before, a digest of its bytes is kept too, and a
// file that looks the same is read and compared (not decoded).
class stateCache {
 public:
  // How long before the moment of reading a file must have last changed for
  // its identity alone to be trusted: far more than the tick of any file
  // system's clock.
  static constexpr time_t kRacyWindowSeconds = 2;

  enum class look {
    kHeld,     // the version held in memory
    kChanged,  // another version
    kCompare,  // looks the same, but only its bytes can tell (sameBytes)
  };
  // What the file that st describes is to the version held in memory. With
  // need_records, a version that was only checked (its records were not
  // kept) counts as another.
  look compare(const struct stat& st, bool need_records = true) const;
  // For kCompare: whether the digest of the file's bytes is that of the
  // version held.
  bool sameBytes(size_t digest) const;
  // Whether remembering the file that st describes needs the digest of its
  // bytes (it changed within the window before now). A file that needs none
  // now never needs one later.
  static bool racy(const struct stat& st);
  // The record in memory now is the content of the file that st describes
  // (it was just decoded or written), whose bytes have digest. Without a
  // digest, a file changed just before is simply read again next time.
  // records tells whether the file's records are kept in memory or it was
  // only checked.
  void remember(const struct stat& st, std::optional<size_t> digest, bool records = true);
  // Whether the records in memory were decoded from the file (or written to
  // it), rather than only checked, the last time it was read or written;
  // forget leaves this as it is.
  bool records() const { return records_; }
  // Whether the records in memory are now the file's whole content (a
  // missing file's fresh records are) or not (a decode that may fail is
  // about to replace them).
  void setRecords(bool whole) { records_ = whole; }
  // The record in memory is no longer known to be the file's content (it was
  // changed in memory, or a read, decode or write failed): the next refresh
  // decodes the file.
  void forget() { id_.reset(); }

 private:
  struct identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
    bool racy;                    // changed within the window before it was taken
    std::optional<size_t> digest;  // of the bytes, for a racy identity
  };
  std::optional<identity> id_;
  bool records_ = false;
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_CACHE_H_
