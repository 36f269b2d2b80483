// zul resolve, fetch and update: an address through the resolver.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/resolver_setup.h"
#include "platform/flags.h"

namespace zul::cli {
namespace {

// Before asking for --accept-tofu, show what would be accepted.
void writeFirstUseReview(std::ostream& err, const publishing::Index& index) {
  err << fmt::format(
      "domain: {}\npublic key: {}\nsequence: {}\npayload SHA-256: {}\n"
      "Review this first association, then repeat with --accept-tofu.\n",
      display(index.payload.domain), display(index.payload.public_key), index.payload.sequence,
      display(index.payload_hash));
}

}  // namespace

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
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) return Fail(usagef("an ZUL address is required"));
  ZUL_ASSIGN_OR_RETURN(OpenedResolver opened, openResolver(global, false));
  const platform::Context ctx;
  resolver::Outcome outcome = update ? opened.resolver.Update(ctx, flags.args()[0], options)
                                     : opened.resolver.Resolve(ctx, flags.args()[0], options);
  if (outcome.ok()) return outputResult(global, out, outcome.result);
  const std::string code = resolver::Code(outcome.error);
  if (outcome.result && outcome.result->index && code == "TOFU_REQUIRED") {
    writeFirstUseReview(err, *outcome.result->index);
  }
  if (global.json) {
    writeJSON(out, platform::Json::Object({{"error", platform::Json::Object({{"code", platform::Json::String(code)}})}}));
  }
  return Fail(outcome.error);
}

}  // namespace zul::cli
