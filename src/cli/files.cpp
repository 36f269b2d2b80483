#include "cli/files.h"

#include <fcntl.h>

#include "platform/fs.h"

namespace zul::cli {

Status writeNew(const std::string& path, std::string_view data) {
  const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (raw < 0) return Fail(platform::PathFailure("open", path, errno));
  platform::Fd fd(raw);
  ::fchmod(fd.get(), 0600);
  ZUL_RETURN_IF_ERROR(platform::WriteAll(fd.get(), path, data));
  return fd.Close(path);
}

Status writeAtomicNew(const std::string& path, std::string_view data) {
  return platform::CreateNewFileAt(path, data, 0600, ".zul-pack-");
}

}  // namespace zul::cli
