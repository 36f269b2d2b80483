// zul links and zul discover: the peer references a stored cartridge
// declares, listed from the library alone.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "cli/resolver_setup.h"
#include "discovery/discovery.h"
#include "platform/flags.h"
#include "uri/uri.h"

namespace zul::cli {
namespace {

Status listReferences(const GlobalOptions& global, const std::string& target,
                      std::ostream& out) {
  ZUL_ASSIGN_OR_RETURN(auto found, localObjectHash(global, target));
  auto& [lib, hash] = found;
  ZUL_ASSIGN_OR_RETURN(std::vector<discovery::Reference> refs, discovery::List(*lib, hash));
  if (global.json) {
    platform::Json list = platform::Json::Array();
    for (const discovery::Reference& r : refs) list.push(platform::ToJson(r));
    writeJSON(out, platform::Json::Object({
                       {"origin_hash", platform::Json::String(hash)},
                       {"references", std::move(list)},
                   }));
    return {};
  }
  for (const discovery::Reference& r : refs) {
    out << fmt::format("{} valid={} available={} local={} {}\n", display(r.uri), r.valid, r.available,
                       display(r.local_hash), display(r.error));
  }
  return {};
}

}  // namespace

Result<std::pair<std::shared_ptr<storage::Library>, std::string>> localObjectHash(const GlobalOptions& global,
                                                                                  const std::string& target) {
  if (target.starts_with(uri::kScheme)) {
    // A resolver that is offline whatever the configuration says: an
    // address is answered from the library or not at all.
    ZUL_ASSIGN_OR_RETURN(OpenedResolver opened, openResolver(global, true));
    resolver::Outcome outcome = opened.resolver.Resolve(platform::Context(), target, {});
    if (!outcome.ok()) return Fail(outcome.error);
    return std::make_pair(opened.library, outcome.result->object.hash);
  }
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  return std::make_pair(lib, stripHashPrefix(target));
}

Status commandLinks(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  if (args.size() != 1) return Fail(usagef("links requires a local hash or ZUL address resolvable offline"));
  return listReferences(global, args[0], out);
}

Status commandDiscover(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage of discover:", err);
  bool fetch = false;
  bool accept_tofu = false;
  flags.Bool("fetch", &fetch, false, "resolve the single supplied reference explicitly");
  flags.Bool("accept-tofu", &accept_tofu, false, "accept a first domain/key association with --fetch");
  std::string tofu_key;
  flags.String("accept-tofu-key", &tofu_key, "",
               "accept a first domain/key association with --fetch only for this reviewed public key");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) {
    return Fail(usagef("discover requires one local object or one reference with --fetch"));
  }
  if (fetch) {
    // An explicit resolution, without the first-use review or the JSON
    // error document of resolve; only a named key that was not the one
    // presented is answered with the review, to show what was.
    ZUL_ASSIGN_OR_RETURN(OpenedResolver opened, openResolver(global, false));
    resolver::Options options;
    options.accept_tofu = accept_tofu;
    options.tofu_key = tofu_key;
    resolver::Outcome outcome = opened.resolver.Resolve(platform::Context(), flags.args()[0], options);
    const auto* first_use = errors::As<resolver::FirstUseRequired>(outcome.error);
    if (first_use && !tofu_key.empty()) {
      writeFirstUseReview(err, global, first_use->review(), {"discover", "--fetch"}, {flags.args()[0]});
    }
    if (!outcome.ok()) return Fail(outcome.error);
    return outputResult(global, out, outcome.result);
  }
  return listReferences(global, flags.args()[0], out);
}

}  // namespace zul::cli
