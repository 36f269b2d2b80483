/*
 * Lists the peer addresses a stored object names and, for each one, whether the library could
 * answer it locally. List reads the origin object, parses each peer, drops repeats of the same
 * parsed address, and passes each new valid one to locate. locate asks localHash for the hash the
 * library would answer with, then checks that this object is stored. A NotFound at either step
 * only leaves the reference unavailable, while any other storage failure aborts the whole list.
 */
#include "discovery/discovery.h"

#include <optional>
#include <set>

#include "identity/key_id.h"
#include "storage/errors.h"
#include "uri/uri.h"

namespace zul::discovery {
namespace {

using platform::Member;
using platform::Omit;

// The object the library would answer an address with, or nullopt when it
// holds nothing for it. Only a not-found is an absence; other failures are
// returned.
Result<std::optional<std::string>> localHash(storage::Library& library, const uri::URI& address) {
  // A hash address names its object directly with no lookup; whether it is actually stored is
  // decided later by Get.
  if (address.kind == uri::kSHA256) return std::optional<std::string>(address.identity);
  std::string public_key;
  if (address.kind == uri::kKey) {
    public_key = std::string(identity::kKeyIdPrefix) + address.identity;
  } else {
    ZUL_ASSIGN_OR_RETURN(const std::optional<storage::Binding> binding, library.Binding(address.identity));
    // A domain with no accepted binding counts as an absence, not an error.
    if (!binding) return std::optional<std::string>();
    public_key = binding->public_key;
  }
  // An explicit version takes the stored edition with that number; if none matches, the result is
  // absent even when a head exists.
  if (address.version != 0) {
    ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> editions, library.Versions(public_key, address.name));
    for (const storage::Object& o : editions) {
      if (o.version == address.version) return std::optional<std::string>(o.hash);
    }
    return std::optional<std::string>();
  }
  ZUL_ASSIGN_OR_RETURN(const std::optional<storage::Head> head, library.Head(public_key, address.name));
  if (!head) return std::optional<std::string>();
  return std::optional<std::string>(head->hash);
}

// Fills local_hash and available for a valid reference.
Status locate(storage::Library& library, const uri::URI& address, Reference& ref) {
  auto found = localHash(library, address);
  if (!found) {
    // A NotFound from inside localHash is also treated as an absence, leaving local_hash empty and
    // available false.
    if (errors::Is(found.error(), storage::NotFound())) return {};
    return Fail(found.error());
  }
  if (!*found) return {};
  ref.local_hash = **found;
  auto object = library.Get(ref.local_hash);
  if (object) {
    ref.available = true;
    return {};
  }
  if (errors::Is(object.error(), storage::NotFound())) return {};
  return Fail(object.error());
}

}  // namespace

// The JSON form is built once on first use and shared by every call; error and local_hash are left
// out when they are empty.
const platform::JsonRecord<Reference>& Reference::JsonForm() {
  static const platform::JsonRecord<Reference> form(
      "Reference", {
                       Member("origin_hash", &Reference::origin_hash),
                       Member("uri", &Reference::uri),
                       Member("valid", &Reference::valid),
                       Member("error", &Reference::error, Omit::kWhenEmpty),
                       Member("available", &Reference::available),
                       Member("local_hash", &Reference::local_hash, Omit::kWhenEmpty),
                   });
  return form;
}

Result<std::vector<Reference>> List(storage::Library& library, const std::string& hash) {
  ZUL_ASSIGN_OR_RETURN(auto stored, library.Get(hash));
  const storage::Object& origin = stored.second;
  std::vector<Reference> out;
  std::set<std::string> seen;
  for (const std::string& peer : origin.peers) {
    Reference ref;
    ref.origin_hash = origin.hash;
    ref.uri = peer;
    auto address = uri::Parse(peer);
    // A peer that fails to parse is still listed, with valid false and the invalid-URI message.
    // Such peers are never deduplicated, so each repeat of an invalid peer appears.
    if (!address) {
      ref.error = uri::InvalidURI().message();
      out.push_back(std::move(ref));
      continue;
    }
    ref.valid = true;
    // Valid peers are deduplicated by their parsed raw form, and only the first occurrence is kept
    // and located.
    if (!seen.insert(address->raw).second) continue;
    ZUL_RETURN_IF_ERROR(locate(library, *address, ref));
    out.push_back(std::move(ref));
  }
  return out;
}

}  // namespace zul::discovery
