// zul versions: the stored editions of a publication and its accepted head.
#include <fmt/format.h>

#include <utility>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "uri/uri.h"

namespace zul::cli {
namespace {

// The key and name pair by which the library indexes a publication's editions and head.
struct Publication {
  std::string public_key;
  std::string name;
};

// Takes the publication from the object half of Get's pair; a hash the library does not hold fails
// with Get's error.
Result<Publication> publicationOfObject(storage::Library& lib, const std::string& hash) {
  ZUL_ASSIGN_OR_RETURN(auto got, lib.Get(hash));
  return Publication{got.second.public_key, got.second.name};
}

}  // namespace

// The publication a target names without the network: a key or domain
// address (through the domain's accepted binding), or an object by hash.
Result<Publication> publicationForLocalTarget(storage::Library& lib, const std::string& target) {
  if (target.rfind("zul://", 0) != 0) return publicationOfObject(lib, stripHashPrefix(target));
  ZUL_ASSIGN_OR_RETURN(uri::URI address, uri::Parse(target));
  // Key addresses carry the bare key, so "ed25519:" is prepended to match the form the library
  // stores.
  if (address.kind == "key") return Publication{"ed25519:" + address.identity, address.name};
  if (address.kind == "domain") {
    ZUL_ASSIGN_OR_RETURN(auto binding, lib.Binding(address.identity));
    // Nothing is fetched: a domain with no locally accepted binding fails here.
    if (!binding) return Fail("no accepted domain/key association");
    return Publication{binding->public_key, address.name};
  }
  // Any other address kind, such as a hash address, falls back to an object lookup by its
  // identity.
  return publicationOfObject(lib, address.identity);
}

Status commandVersions(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  if (args.size() != 1) return Fail(usagef("versions requires an ZUL address or exact local hash"));
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  ZUL_ASSIGN_OR_RETURN(Publication pub, publicationForLocalTarget(*lib, args[0]));
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> editions, lib->Versions(pub.public_key, pub.name));
  ZUL_ASSIGN_OR_RETURN(const std::optional<storage::Head> found, lib->Head(pub.public_key, pub.name));
  // A default-constructed Head stands in for a missing one, so both output forms always include a
  // head entry.
  const storage::Head head = found.value_or(storage::Head());
  if (global.json) {
    writeJSON(out, platform::Json::Object({{"public_key", platform::Json::String(pub.public_key)},
                                           {"name", platform::Json::String(pub.name)},
                                           {"head", platform::ToJson(head)},
                                           {"versions", listOrNull(editions)}}));
    return {};
  }
  out << fmt::format("head: version {} hash {} chain {}\n", head.version, display(head.hash),
                     display(head.chain_state));
  for (const storage::Object& o : editions) out << fmt::format("version {} {}\n", o.version, display(o.hash));
  return {};
}

}  // namespace zul::cli
