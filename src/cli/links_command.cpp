// zul links and zul discover: the peer references a stored cartridge
// declares, listed from the library alone.
#include <fmt/format.h>

#include <algorithm>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "discovery/discovery.h"
#include "platform/flags.h"
#include "uri/uri.h"

namespace zul::cli {
namespace {

// The object that answers a zul:// target from the library alone. Until
// the resolver is built, only a hash address of a stored object whose
// selected file (the entry point when none is named) exists is answered
// here; every other address needs the resolver and is not available yet.
Result<std::string> localAnswer(storage::Library& lib, const std::string& word, const std::string& target) {
  auto address = uri::Parse(target);
  if (!address || address->kind != uri::kSHA256) return Fail(notAvailable(word));
  auto stored = lib.Get(address->identity);
  if (!stored) return Fail(notAvailable(word));
  const auto& [cartridge, object] = *stored;
  const std::string& file = address->file.empty() ? object.entrypoint : address->file;
  const bool present = std::any_of(cartridge.files.begin(), cartridge.files.end(),
                                   [&](const zul::Resource& r) { return r.name == file; });
  if (!present) return Fail(notAvailable(word));
  return object.hash;
}

Status listReferences(const GlobalOptions& global, const std::string& word, const std::string& target,
                      std::ostream& out) {
  ZUL_ASSIGN_OR_RETURN(auto found, localObjectHash(global, word, target));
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
    out << fmt::format("{} valid={} available={} local={} {}\n", r.uri, r.valid, r.available, r.local_hash,
                       r.error);
  }
  return {};
}

}  // namespace

Result<std::pair<std::shared_ptr<storage::Library>, std::string>> localObjectHash(const GlobalOptions& global,
                                                                                  const std::string& word,
                                                                                  const std::string& target) {
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  if (target.starts_with(uri::kScheme)) {
    ZUL_ASSIGN_OR_RETURN(std::string hash, localAnswer(*lib, word, target));
    return std::make_pair(lib, hash);
  }
  return std::make_pair(lib, stripHashPrefix(target));
}

Status commandLinks(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  if (args.size() != 1) return Fail(usagef("links requires a local hash or ZUL address resolvable offline"));
  return listReferences(global, "links", args[0], out);
}

Status commandDiscover(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage of discover:", err);
  bool fetch = false;
  bool accept_tofu = false;
  flags.Bool("fetch", &fetch, false, "resolve the single supplied reference explicitly");
  flags.Bool("accept-tofu", &accept_tofu, false, "accept a first domain/key association with --fetch");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) {
    return Fail(usagef("discover requires one local object or one reference with --fetch"));
  }
  // Resolving a reference explicitly needs the resolver, which is not built
  // yet.
  if (fetch) return Fail(notAvailable("discover --fetch"));
  return listReferences(global, "discover", flags.args()[0], out);
}

}  // namespace zul::cli
