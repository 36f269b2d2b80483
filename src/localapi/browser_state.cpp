// The interface's changes to the remembered browser state: favourites and
// the persistent history.
#include <string>

#include "localapi/handlers.h"
#include "storage/browser_state.h"

namespace zul::localapi {

void handleFavorite(Service& service, Request& r, Response& w) {
  HashBody body;
  if (!http::decodeJSON(w, r, "HashBody", body.Fields())) return;
  auto got = service.Get(body.hash);
  if (!got) {
    http::writeError(w, 404, Code::kNotFound, "object not found");
    return;
  }
  const storage::Object& object = got->second;
  storage::Favorite favorite;  // the library sets the time
  favorite.uri = "zul://sha256/" + body.hash;
  favorite.name = object.title;
  favorite.public_key = object.public_key;
  favorite.hash = body.hash;
  if (!service.Core()->ToggleFavorite(favorite)) {
    http::writeError(w, 500, Code::kStateError, "favorite failed");
    return;
  }
  writeOK(w);
}

void handleClearHistory(Service& service, Request&, Response& w) {
  // The session's back/forward list stays.
  if (!service.ClearHistory()) {
    http::writeError(w, 500, Code::kStateError, "history clear failed");
    return;
  }
  writeOK(w);
}

}  // namespace zul::localapi
