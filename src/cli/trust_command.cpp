// zul trust: the user's explicit trust in publisher identities.
#include <fmt/format.h>

#include <chrono>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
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
    out << fmt::format("{} trusted={} first_seen={} last_seen={}\n", id.public_key, id.trusted,
                       wholeSeconds(id.first_seen), wholeSeconds(id.last_seen));
  }
  return {};
}

}  // namespace

Status commandTrust(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  const std::string action = args.empty() ? "list" : args[0];
  if (action == "list") return listIdentities(*lib, global.json, out);
  if (action == "add" || action == "remove") {
    if (args.size() != 2) return Fail(usagef("trust {} requires a full public key", action));
    const bool trusted = action == "add";
    ZUL_RETURN_IF_ERROR(lib->SetTrusted(args[1], trusted));
    out << fmt::format("{} trusted={}\n", args[1], trusted);
    return {};
  }
  // Establishing a domain's key goes through the resolver, which is not
  // built yet.
  if (action == "domain") return Fail(notAvailable("trust domain"));
  return Fail(usagef("trust action must be list, add, remove, or domain"));
}

}  // namespace zul::cli
