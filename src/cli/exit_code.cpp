#include "cli/dispatch.h"

namespace zul::cli {

// Until the resolver exists no handler returns its error record, so every
// failure takes the dispatcher's remaining rows.
std::pair<int, bool> networkExitCode(const Error&) { return {1, false}; }

}  // namespace zul::cli
