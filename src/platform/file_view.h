// A read-only view of a file's first bytes for readers that only look at
// them and keep nothing (the report commands): the file is mapped rather
// than read, so no buffer of its size is zeroed, filled and copied.
//
// The file is opened through the file-system seam (OpenRegular: regular
// files only, the caller's link rules) and the view is bounded like
// ReadOpened. A mapping sees what other processes do to the file, so:
//   - a page that vanishes because the file was truncated reads as zeros
//     instead of raising SIGBUS (a process-wide handler replaces it with a
//     zero page and marks the view), and
//   - CheckUnchanged, called once the reader is done, fails with
//     "<shown> changed while it was read" when part of the file vanished or
//     its size, modification or change time moved since it was opened.
// A reader must call CheckUnchanged before it trusts or shows anything it
// derived from the bytes. Callers that store the bytes (import) need a
// private copy and keep using ReadOpened.
//
// Small files, and files that cannot be mapped, are read through
// ReadOpened instead; the view then owns the copy.
#ifndef ZUL_PLATFORM_FILE_VIEW_H_
#define ZUL_PLATFORM_FILE_VIEW_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace zul::platform {

class FileView {
 public:
  FileView() = default;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::string_view bytes() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : copy_; }
  // True when the bytes are a mapping of the file (not a copy).
  bool mapped() const { return mapped_ != nullptr; }
  // Fails with "<shown> changed while it was read" when the file changed
  // under the mapping (see above); a copied view has been checked already.
  Status CheckUnchanged() const;
  // Gives back the memory of the mapped pages wholly before offset, so a
  // reader that moves forward through a large file keeps only a window of
  // it resident; reading those bytes again maps them from the file again.
  // A copied view keeps its copy.
  void DropBefore(size_t offset);

 private:
  friend Result<FileView> ViewOpened(OpenedFile file, const std::string& shown, int64_t max_bytes);
  void release();

  const char* mapped_ = nullptr;
  size_t size_ = 0;
  size_t mapped_length_ = 0;  // size_ rounded up to whole pages
  int slot_ = -1;             // the guard slot that covers the mapping
  std::string copy_;
  OpenedFile file_;
  std::string shown_;
};

// Maps the first max_bytes bytes of an opened file at most (a longer file
// is not an error, as with ReadOpened). Files under a few pages, files the
// file system cannot map and a full guard table fall back to ReadOpened.
Result<FileView> ViewOpened(OpenedFile file, const std::string& shown, int64_t max_bytes);

// OpenRegular of path relative to the working directory, then ViewOpened.
Result<FileView> ViewAtMost(const std::string& path, int64_t max_bytes, const ReadRules& rules = {});

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_FILE_VIEW_H_
