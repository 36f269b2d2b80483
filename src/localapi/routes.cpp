// The one route table of the local server. Every path it answers is here,
// with its method and its handler bound to the narrow things it uses: the
// browser service, the tickets, the tokens.
#include "localapi/handlers.h"
#include "localapi/server_impl.h"

namespace zul::localapi {

using http::Request;
using http::Response;

std::vector<Route> Routes(browser::Service& service, Tickets& tickets, const Tokens& tokens) {
  using OnService = void (*)(browser::Service&, Request&, Response&);
  using WithTickets = void (*)(browser::Service&, Tickets&, Request&, Response&);
  // The server owns what the handlers are bound to and outlives them.
  browser::Service* s = &service;
  Tickets* t = &tickets;
  const Tokens* k = &tokens;
  // A preview has no library: what needs one is refused there, and only
  // the routes bound with "any" below serve it.
  auto stored = [s](http::Handler h) -> http::Handler {
    return [s, h](Request& r, Response& w) {
      if (!s->Core()) return http::writeError(w, 409, Code::kNotInPreview, "not available in a preview");
      h(r, w);
    };
  };
  auto onAny = [s](OnService fn) -> http::Handler {
    return [s, fn](Request& r, Response& w) { fn(*s, r, w); };
  };
  auto issuingAny = [s, t](WithTickets fn) -> http::Handler {
    return [s, t, fn](Request& r, Response& w) { fn(*s, *t, r, w); };
  };
  auto on = [&](OnService fn) { return stored(onAny(fn)); };
  auto issuing = [&](WithTickets fn) { return stored(issuingAny(fn)); };
  // The interface, its assets and the tickets take any method; every "/api/"
  // route answers one.
  return {
      {"/", "", [k](Request& r, Response& w) { serveIndex(*k, r, w); }},
      {"/app.js", "", serveAsset},
      {"/style.css", "", serveAsset},
      {"/logo.svg", "", serveAsset},
      {"/content", "", issuingAny(serveContent)},
      {"/cover", "", issuing(serveCover)},
      {"/export", "", issuing(serveExport)},
      {"/api/status", "GET", onAny(handleStatus)},
      {"/api/library", "GET", issuing(handleLibrary)},
      {"/api/tickets", "POST", issuing(handleTickets)},
      {"/api/open", "POST", issuingAny(handleOpen)},
      {"/api/back", "POST", issuingAny(handleBack)},
      {"/api/forward", "POST", issuingAny(handleForward)},
      {"/api/preview", "GET", issuingAny(handlePreview)},
      {"/api/import", "POST", on(handleImport)},
      {"/api/remove", "POST", on(handleRemove)},
      {"/api/favorite", "POST", on(handleFavorite)},
      {"/api/versions", "GET", on(handleVersions)},
      {"/api/discovery", "GET", on(handleDiscovery)},
      {"/api/identities", "GET", on(handleIdentities)},
      {"/api/identities/trust", "POST", on(handleTrust)},
      {"/api/identities/create", "POST", on(handleCreateIdentity)},
      {"/api/history/clear", "POST", on(handleClearHistory)},
      {"/api/config/offline", "POST", on(handleOffline)},
      {"/api/config/preferences", "POST", on(handlePreferences)},
  };
}

}  // namespace zul::localapi
