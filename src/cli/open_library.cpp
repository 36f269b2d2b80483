/*
 * Opens the library in the data directory that --data-dir selects, returning the first failure
 * from either step.
 */
#include "cli/open_library.h"

namespace zul::cli {

Result<std::shared_ptr<storage::Library>> openLibrary(const std::string& data_dir, bool /*offline*/,
                                                       bool /*json*/, storage::Records keep) {
  ZUL_ASSIGN_OR_RETURN(std::string dir, storage::DefaultDataDirectory(data_dir));
  return storage::Open(dir, {}, keep);
}

}  // namespace zul::cli
