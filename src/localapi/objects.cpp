// Operations on one stored object: removal, its publication's editions and
// the peer references it declares.
#include <string>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"
#include "platform/json_record.h"

namespace zul::localapi {
// Binds the JSON member "hash" to this body's hash field for the decoder.
std::vector<platform::JsonField> HashBody::Fields() { return {{"hash", platform::ReadString("HashBody", "hash", &hash)}}; }

void handleRemove(Service& service, Request& r, Response& w) {
  HashBody body;
  if (!http::decodeJSON(w, r, "HashBody", body.Fields())) return;
  // Any false result from Remove is answered as not found, whatever kept the removal from
  // happening.
  if (!service.Remove(body.hash)) {
    http::writeError(w, 404, Code::kNotFound, "object not found");
    return;
  }
  writeOK(w);
}

void handleVersions(Service& service, Request& r, Response& w) {
    // got->second is the stored object. Versions is given an OpenResult that carries only that
    // object.
    auto got = service.Get(r.Query("hash"));
  if (!got) {
    http::writeError(w, 404, Code::kNotFound, "object not found");
    return;
  }
  browser::OpenResult opened;
  opened.object = got->second;
  auto versions = service.Versions(opened);
  // A lookup miss answers 404, while a failure of Versions or Head answers 500.
  if (!versions) {
    http::writeError(w, 500, Code::kStateError, "versions failed");
    return;
  }
  // Zero fields when the publication has no accepted head (always, for an
  // unsigned object).
  auto found = service.Core()->Head(opened.object.public_key, opened.object.name);
  if (!found) {
    http::writeError(w, 500, Code::kStateError, "versions failed");
    return;
  }
  // An absent head becomes a default Head, so "head" is always present in the answer.
  storage::Head head = found->value_or(storage::Head{});
  http::writeJSON(w, object({{"head", platform::ToJson(head)}, {"versions", list(*versions)}}));
}

void handleDiscovery(Service& service, Request& r, Response& w) {
  auto references = service.Discovery(r.Query("hash"));
  if (!references) {
    // Every failure of Discovery, not only a missing object, is answered with 404.
    http::writeError(w, 404, Code::kNotFound, "references unavailable");
    return;
  }
  http::writeJSON(w, object({{"references", list(*references)}}));
}

}  // namespace zul::localapi
