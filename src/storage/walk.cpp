#include "storage/walk.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/fs.h"

namespace zul::storage {
namespace {

using platform::PathFailure;

Result<std::vector<std::string>> readDirNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Fail(PathFailure("open", dir, errno));
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return Fail(PathFailure("readdirent", dir, err));
  std::sort(names.begin(), names.end());
  return names;
}

Status walkDir(const std::string& dir,
               const std::function<Status(const std::string&, const std::string&)>& visit) {
  ZUL_ASSIGN_OR_RETURN(std::vector<std::string> names, readDirNames(dir));
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(PathFailure("lstat", path, errno));
    if (S_ISDIR(st.st_mode)) {
      ZUL_RETURN_IF_ERROR(walkDir(path, visit));
    } else {
      ZUL_RETURN_IF_ERROR(visit(path, name));
    }
  }
  return {};
}

}  // namespace

Status walkFiles(const std::string& dir,
                 const std::function<Status(const std::string& path, const std::string& name)>& visit) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return Fail(PathFailure("lstat", dir, errno));
  if (!S_ISDIR(st.st_mode)) {
    const size_t slash = dir.rfind('/');
    return visit(dir, slash == std::string::npos ? dir : dir.substr(slash + 1));
  }
  return walkDir(dir, visit);
}

}  // namespace zul::storage
