// Building the resolver from the configuration and printing its results:
// shared by resolve, fetch, update, links, discover and trust domain.
#ifndef ZUL_CLI_RESOLVER_SETUP_H_
#define ZUL_CLI_RESOLVER_SETUP_H_

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "platform/result.h"
#include "resolver/resolver.h"
#include "storage/library.h"

namespace zul::cli {

struct OpenedResolver {
  std::shared_ptr<storage::Library> library;
  resolver::Resolver resolver;
};

// Opens the library and builds the transport client from its configuration
// (offline when forced, asked for globally or configured; the request
// timeout; the local origins; the extra CA file) and the resolver on both.
Result<OpenedResolver> openResolver(const GlobalOptions& global, bool force_offline);

// The first-use review of a refused first association, on standard error:
// the domain, key, sequence and payload hash, the exact command that
// accepts this key and no other ("zul", the global options given, the
// command's words and options, "--accept-tofu-key KEY", the operands), and
// the request to repeat with --accept-tofu.
void writeFirstUseReview(std::ostream& err, const GlobalOptions& global, const resolver::FirstUseReview& review,
                         const std::vector<std::string>& command, const std::vector<std::string>& operands);

// One line on standard error per domain binding that an accepted key change
// moved to another key.
void writeMovedBindings(std::ostream& err, const std::vector<resolver::MovedBinding>& moved);

// Prints a result: its JSON form, or the human lines.
Status outputResult(const GlobalOptions& global, std::ostream& out, const std::optional<resolver::Result>& result);

}  // namespace zul::cli

#endif  // ZUL_CLI_RESOLVER_SETUP_H_
