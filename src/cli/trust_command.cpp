// zul trust: the user's explicit trust in publisher identities.
#include <fmt/format.h>

#include <chrono>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "cli/resolver_setup.h"
#include "platform/flags.h"
#include "platform/time.h"

namespace zul::cli {
namespace {

// RFC 3339 text without fractional seconds.
std::string wholeSeconds(platform::Time t) {
  if (t == platform::kZeroTime) return std::string(platform::kZeroTimeText);
  return platform::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t));
}

Status listIdentities(storage::Library& lib, bool json, std::ostream& out) {
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Identity> identities, lib.Identities());
  if (json) {
    writeJSON(out, platform::Json::Object({{"identities", listOrNull(identities)}}));
    return {};
  }
  for (const storage::Identity& id : identities) {
    out << fmt::format("{} trusted={} first_seen={} last_seen={}\n", display(id.public_key), id.trusted,
                       wholeSeconds(id.first_seen), wholeSeconds(id.last_seen));
  }
  return {};
}

// Establishes, or with explicit acceptance changes, a domain's key by an
// ordinary resolution of one of its publications with first use accepted.
Status trustDomain(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage of trust domain:", err);
  resolver::Options options;
  options.accept_tofu = true;
  flags.Bool("accept-key-change", &options.accept_key_change, false,
             "accept the presented replacement key explicitly");
  flags.String("accept-tofu-key", &options.tofu_key, "", "accept a first association only for this reviewed public key");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 2) return Fail(usagef("trust domain requires DOMAIN and publication NAME"));
  ZUL_ASSIGN_OR_RETURN(OpenedResolver opened, openResolver(global, false));
  const std::string address = "zul://" + flags.args()[0] + "/" + flags.args()[1];
  // A local copy answers an ordinary resolution without consulting the
  // index, so accepting a changed key would report success and change
  // nothing; with --accept-key-change the index is consulted.
  resolver::Outcome outcome = options.accept_key_change
                                  ? opened.resolver.Update(platform::Context(), address, options)
                                  : opened.resolver.Resolve(platform::Context(), address, options);
  // Only a named key that was not the one presented is refused: show what was.
  if (const auto* first_use = errors::As<resolver::FirstUseRequired>(outcome.error)) {
    std::vector<std::string> command = {"trust", "domain"};
    if (options.accept_key_change) command.push_back("--accept-key-change");
    writeFirstUseReview(err, global, first_use->review(), command, {flags.args()[0], flags.args()[1]});
  }
  if (!outcome.ok()) return Fail(outcome.error);
  return outputResult(global, out, outcome.result);
}

}  // namespace

Status commandTrust(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  const std::string action = args.empty() ? "list" : args[0];
  if (action == "list") return listIdentities(*lib, global.json, out);
  if (action == "add" || action == "remove") {
    if (args.size() != 2) return Fail(usagef("trust {} requires a full public key", action));
    const bool trusted = action == "add";
    ZUL_RETURN_IF_ERROR(lib->SetTrusted(args[1], trusted));
    out << fmt::format("{} trusted={}\n", display(args[1]), trusted);
    return {};
  }
  if (action == "domain") return trustDomain(global, Args(args.begin() + 1, args.end()), out, err);
  return Fail(usagef("trust action must be list, add, remove, or domain"));
}

}  // namespace zul::cli
