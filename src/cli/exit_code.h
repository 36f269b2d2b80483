// Exit statuses for resolver failures.
#ifndef ZUL_CLI_EXIT_CODE_H_
#define ZUL_CLI_EXIT_CODE_H_

#include <span>
#include <utility>

#include "platform/coded.h"

namespace zul::cli {

// 4 for "not available" codes (not found, offline, no source), 3 for
// rejected content (invalid address, index, chain or identity problems), 1
// for every other resolver code.
int resolverExitStatus(Code code);

// The resolver codes of exit status 4 and of exit status 3, in the order
// the manual lists them.
std::span<const Code> unavailableCodes();
std::span<const Code> rejectedCodes();

// The exit status for a resolver error in err's chain; known is false when
// the chain holds none.
std::pair<int, bool> networkExitCode(const Error& err);

}  // namespace zul::cli

#endif  // ZUL_CLI_EXIT_CODE_H_
