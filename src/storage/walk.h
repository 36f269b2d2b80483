// A walk over the files under a directory of the data directory.
#ifndef ZUL_STORAGE_WALK_H_
#define ZUL_STORAGE_WALK_H_

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/fs.h"
#include "platform/result.h"

namespace zul::storage {

// What the walk gives for one entry: its name relative to the root, its
// directory relative to the root, its own name and what lstat saw.
struct walkEntry {
  std::string name;
  std::string dir;
  std::string leaf;
  struct stat st {};
};

// Visits every entry under root/dir that is not a directory (links are not
// followed and count as files), directories before their contents and the
// entries of each directory in ascending byte order of their names. visit's
// error, or an error met by the walk, stops the walk and is returned.
Status walkFiles(const platform::Directory& root, const std::string& dir,
                 const std::function<Status(const walkEntry& entry)>& visit);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_WALK_H_
