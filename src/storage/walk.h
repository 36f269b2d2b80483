// A walk over the files under a directory.
#ifndef ZUL_STORAGE_WALK_H_
#define ZUL_STORAGE_WALK_H_

#include <functional>
#include <string>

#include "platform/result.h"

namespace zul::storage {

// Visits every entry under dir that is not a directory (symbolic links are
// not followed), directories before their contents and the entries of each
// directory in ascending byte order of their names. visit receives the full
// path and the file name; its error, or an error met by the walk, stops the
// walk and is returned.
Status walkFiles(const std::string& dir,
                 const std::function<Status(const std::string& path, const std::string& name)>& visit);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_WALK_H_
