/*
 * Walks depth-first: each directory entry that root.List returns is recursed into and every other
 * entry is passed to visit; the first error from List, a nested walk or visit is returned.
 */
#include "storage/walk.h"

#include <vector>

namespace zul::storage {

Status walkFiles(const platform::Directory& root, const std::string& dir,
                 const std::function<Status(const walkEntry& entry)>& visit) {
  ZUL_ASSIGN_OR_RETURN(std::vector<platform::DirEntry> entries, root.List(dir));
  for (platform::DirEntry& e : entries) {
    const std::string name = dir + "/" + e.name;
    if (S_ISDIR(e.st.st_mode)) {
      ZUL_RETURN_IF_ERROR(walkFiles(root, name, visit));
    } else {
      ZUL_RETURN_IF_ERROR(visit(walkEntry{name, dir, std::move(e.name), e.st}));
    }
  }
  return {};
}

}  // namespace zul::storage
