#include "security/extract.h"

#include "cartridge/path.h"
#include "platform/fs.h"

namespace zul::security {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Writes one file beneath root, making its ancestor directories first. The
// name is a validated resource path and every step is resolved beneath root
// without following a link, so nothing outside root is ever reached.
Status writeFile(const platform::Directory& root, const File& file) {
  ZUL_RETURN_IF_ERROR(cartridge::ValidatePath(file.name));
  for (size_t slash = file.name.find('/'); slash != std::string::npos; slash = file.name.find('/', slash + 1)) {
    Status made = root.MakeDir(file.name.substr(0, slash), kDirMode);
    if (!made && !platform::IsExist(made.error())) return made;
  }
  return root.WriteNew(file.name, file.data, kFileMode);
}

Status writeAll(const platform::Directory& root, const std::vector<File>& files) {
  for (const File& f : files) ZUL_RETURN_IF_ERROR(writeFile(root, f));
  return {};
}

}  // namespace

Status WriteBeneath(int root_fd, const std::vector<File>& files) {
  // Errors name the resource, not where it went.
  ZUL_ASSIGN_OR_RETURN(platform::Directory root, platform::Directory::FromFd(root_fd, ""));
  return writeAll(root, files);
}

Status Extract(const std::vector<File>& files, const std::string& directory) {
  if (directory.empty()) return Fail("an explicit new output directory is required");
  auto made = platform::Directory::MakeNew(directory, kDirMode);
  if (!made) return Fail(errors::Wrap(made.error(), "create output directory: "));
  ZUL_ASSIGN_OR_RETURN(platform::Directory root, platform::Directory::FromFd(made->fd(), ""));
  Status st = writeAll(root, files);
  if (!st) (void)platform::RemoveTree(directory);
  return st;
}

}  // namespace zul::security
