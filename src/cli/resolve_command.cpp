// zul resolve, fetch and update: an address through the resolver.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/resolver_setup.h"
#include "platform/flags.h"

namespace zul::cli {
namespace {

// The command that repeats this one accepting the reviewed key: the same
// word (fetch is resolve) and the same acceptances.
std::vector<std::string> repeatCommand(bool update, const resolver::Options& options) {
  // The accept-tofu options are left out, because writeFirstUseReview adds --accept-tofu-key with
  // the reviewed key itself.
  std::vector<std::string> words = {update ? "update" : "resolve"};
  if (options.accept_key_change) words.push_back("--accept-key-change");
  if (options.accept_unverified_chain) words.push_back("--accept-unverified-chain");
  return words;
}

}  // namespace

// Runs Update for update and Resolve otherwise on exactly one address with the accept flags. Moved
// bindings are reported first, then either the result is printed or, on failure, the first-use
// review when it applies and a JSON error code.
Status commandResolve(const GlobalOptions& global, bool update, const Args& args, std::ostream& out,
                      std::ostream& err) {
  platform::FlagSet flags(fmt::format("Usage: zul {} [--accept-tofu] [--accept-key-change] "
                                      "[--accept-unverified-chain] zul://...",
                                      update ? "update" : "resolve|fetch"),
                          err);
  resolver::Options options;
  flags.Bool("accept-tofu", &options.accept_tofu, false, "explicitly accept a first domain/key association");
  flags.Bool("accept-key-change", &options.accept_key_change, false, "explicitly accept a changed domain key");
  flags.Bool("accept-unverified-chain", &options.accept_unverified_chain, false,
             "promote despite an unavailable or divergent predecessor chain");
  flags.String("accept-tofu-key", &options.tofu_key, "",
               "accept a first domain/key association only for this reviewed public key");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) return Fail(usagef("an ZUL address is required"));
  // The library is opened only after the flags pass, so a usage error never touches it; offline is
  // not forced here, so only the global or configured setting applies.
  ZUL_ASSIGN_OR_RETURN(OpenedResolver opened, openResolver(global, false));
  const platform::Context ctx;
  resolver::Outcome outcome = update ? opened.resolver.Update(ctx, flags.args()[0], options)
                                     : opened.resolver.Resolve(ctx, flags.args()[0], options);
  // Moved bindings are written whether the outcome succeeded or failed.
  writeMovedBindings(err, outcome.moved);
  if (outcome.ok()) return outputResult(global, out, outcome.result);
  const std::string code(CodeName(resolver::CodeOf(outcome.error)));
  const auto* first_use = errors::As<resolver::FirstUseRequired>(outcome.error);
  // The review needs both a FirstUseRequired refusal and a result that carries an index; otherwise
  // only the error is returned.
  if (first_use && outcome.result && outcome.result->index) {
    writeFirstUseReview(err, global, first_use->review(), repeatCommand(update, options), {flags.args()[0]});
  }
  // In JSON mode standard output carries only the error code, as {"error":{"code":...}}, and the
  // failure is still returned.
  if (global.json) {
    writeJSON(out, platform::Json::Object({{"error", platform::Json::Object({{"code", platform::Json::String(code)}})}}));
  }
  return Fail(outcome.error);
}

}  // namespace zul::cli
