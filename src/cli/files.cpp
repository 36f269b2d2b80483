/*
 * Creates new output files with mode 0600 through platform::CreateNewFileAt, never replacing one.
 */
#include "cli/files.h"

#include "platform/fs.h"

namespace zul::cli {

Status writeAtomicNew(const std::string& path, std::string_view data) {
  return platform::CreateNewFileAt(path, data, 0600, ".zul-pack-");
}

}  // namespace zul::cli
