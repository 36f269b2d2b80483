// How every library-backed command opens the library.
#ifndef ZUL_CLI_OPEN_LIBRARY_H_
#define ZUL_CLI_OPEN_LIBRARY_H_

#include <memory>
#include <string>

#include "platform/result.h"
#include "storage/library.h"

namespace zul::cli {

// Resolves the data directory from the --data-dir value (storage::
// DefaultDataDirectory) and opens it, building the records of keep; the
// first failure is returned. The offline and json values are not used here.
Result<std::shared_ptr<storage::Library>> openLibrary(const std::string& data_dir, bool offline, bool json,
                                                      storage::Records keep = storage::Records::kAll);

}  // namespace zul::cli

#endif  // ZUL_CLI_OPEN_LIBRARY_H_
