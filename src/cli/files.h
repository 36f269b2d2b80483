// Creating an output file without ever replacing one.
#ifndef ZUL_CLI_FILES_H_
#define ZUL_CLI_FILES_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cli {

// Writes data to an anonymous file in path's directory, then links it to
// path (platform::CreateNewFile): the target appears whole or not at all, an
// existing file is never replaced, and a process killed meanwhile leaves
// nothing behind. Where the file system has no anonymous files a temporary
// ".zul-pack-*" beside path is used instead, removed on every path the
// process lives through.
Status writeAtomicNew(const std::string& path, std::string_view data);

}  // namespace zul::cli

#endif  // ZUL_CLI_FILES_H_
