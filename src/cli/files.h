// Creating output files without ever replacing one.
#ifndef ZUL_CLI_FILES_H_
#define ZUL_CLI_FILES_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cli {

// Creates path exclusively (it must not exist) with mode 0600 and writes data.
Status writeNew(const std::string& path, std::string_view data);

// Writes data to a temporary ".zul-pack-*" file beside path, then links it
// to path: the target appears whole or not at all, and an existing file is
// never replaced. The temporary name is removed on every path.
Status writeAtomicNew(const std::string& path, std::string_view data);

}  // namespace zul::cli

#endif  // ZUL_CLI_FILES_H_
