// File-system helpers with errors as values.
#ifndef ZUL_PLATFORM_FS_H_
#define ZUL_PLATFORM_FS_H_

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace zul::platform {

// An operating-system failure on a path: "open /x: no such file or directory".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string message() const override;
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int error_number() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// Makes a PathError from errno.
Error PathFailure(std::string op, std::string path, int err);
// True when err's chain holds a PathError for a missing file.
bool IsNotExist(const Error& err);
// True when err's chain holds a PathError for an existing file.
bool IsExist(const Error& err);

// Reads the first max_bytes bytes of path at most; a longer file is not an
// error. Open and read errors are PathErrors.
Result<std::string> ReadAtMost(const std::string& path, int64_t max_bytes);

// Reads at most limit + 1 bytes; more than limit bytes fails with
// "<path> exceeds <limit> bytes". Open and read errors are PathErrors.
Result<std::string> ReadBoundedFile(const std::string& path, int64_t limit);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_FS_H_
