// The command dispatcher: global options, the command table, the usage and
// version texts, and the mapping of a handler's result to an exit status.
#ifndef ZUL_CLI_DISPATCH_H_
#define ZUL_CLI_DISPATCH_H_

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zul::cli {

using Args = std::vector<std::string>;

struct GlobalOptions {
  std::string data_dir;  // empty when --data-dir is absent
  bool offline = false;
  bool json = false;
};

// Runs one invocation and returns the process exit status.
int run(const Args& args, std::ostream& out, std::ostream& err);

// Reads the global options that stand before the command word; returns the
// remaining arguments in *rest.
Result<GlobalOptions> parseGlobalOptions(const Args& args, Args* rest);

// The usage text without its final newline.
std::string usageText();

}  // namespace zul::cli

#endif  // ZUL_CLI_DISPATCH_H_
