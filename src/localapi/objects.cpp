// Operations on one stored object: removal, its publication's editions and
// the peer references it declares.
#include <string>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"
#include "platform/json_record.h"

namespace zul::localapi {
std::vector<platform::JsonField> HashBody::Fields() { return {{"hash", platform::ReadString("HashBody", "hash", &hash)}}; }

void handleRemove(browser::Server& server, browser::Request& r, browser::Response& w) {
  HashBody body;
  if (!browser::decodeJSON(w, r, "HashBody", body.Fields())) return;
  if (!server.service().Remove(body.hash)) {
    browser::writeError(w, 404, "NOT_FOUND", "object not found");
    return;
  }
  writeOK(w);
}

void handleVersions(browser::Server& server, browser::Request& r, browser::Response& w) {
  browser::Service& service = server.service();
  auto got = service.Get(r.Query("hash"));
  if (!got) {
    browser::writeError(w, 404, "NOT_FOUND", "object not found");
    return;
  }
  browser::OpenResult opened;
  opened.object = got->second;
  auto versions = service.Versions(opened);
  if (!versions) {
    browser::writeError(w, 500, "STATE_ERROR", "versions failed");
    return;
  }
  // Zero fields when the publication has no accepted head (always, for an
  // unsigned object).
  auto found = service.Core()->Head(opened.object.public_key, opened.object.name);
  if (!found) {
    browser::writeError(w, 500, "STATE_ERROR", "versions failed");
    return;
  }
  storage::Head head = found->value_or(storage::Head{});
  browser::writeJSON(w, object({{"head", platform::ToJson(head)}, {"versions", list(*versions)}}));
}

void handleDiscovery(browser::Server& server, browser::Request& r, browser::Response& w) {
  auto references = server.service().Discovery(r.Query("hash"));
  if (!references) {
    browser::writeError(w, 404, "NOT_FOUND", "references unavailable");
    return;
  }
  browser::writeJSON(w, object({{"references", list(*references)}}));
}

}  // namespace zul::localapi
