// The handlers behind the local server's routes, and what they share. Each
// takes only what it uses (the browser service, the tickets, the tokens)
// and is called from the route table (routes.cpp) once the envelope passed
// and the route's method was checked, so a handler reads its input and
// answers.
#ifndef ZUL_LOCALAPI_HANDLERS_H_
#define ZUL_LOCALAPI_HANDLERS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/service.h"
#include "http/http.h"
#include "localapi/tickets.h"
#include "localapi/token.h"
#include "platform/json.h"
#include "platform/json_decode.h"
#include "platform/json_record.h"

namespace zul::localapi {

using browser::Service;
using http::Request;
using http::Response;

// A response object built here: its members in sorted key order.
platform::Json object(std::map<std::string, platform::Json> members);

// A list of records, each in its own JSON form.
template <class R>
platform::Json list(const std::vector<R>& records) {
  return platform::JsonCodec<std::vector<R>>::Write(records);
}

// {"hash"}: the body of remove and favorite.
struct HashBody {
  std::string hash;

  std::vector<platform::JsonField> Fields();
};

// {"ok": true}
void writeOK(Response& w);

// "/" and the interface's assets (interface.cpp)
void serveIndex(const Tokens& tokens, Request& r, Response& w);
void serveAsset(Request& r, Response& w);

// "/content", "/cover", "/export": the ticket is the capability
// (ticket_service.cpp)
void serveContent(Service& service, Tickets& tickets, Request& r, Response& w);
void serveCover(Service& service, Tickets& tickets, Request& r, Response& w);
void serveExport(Service& service, Tickets& tickets, Request& r, Response& w);

// status, config/offline, config/preferences (config.cpp)
void handleStatus(Service& service, Request& r, Response& w);
void handleOffline(Service& service, Request& r, Response& w);
void handlePreferences(Service& service, Request& r, Response& w);

// library (listing.cpp)
void handleLibrary(Service& service, Tickets& tickets, Request& r, Response& w);

// The open result as the open route answers it (members sorted, the HTML
// left out), with links to its content, cover and export (open.cpp).
platform::Json openResponse(Tickets& tickets, const browser::OpenResult& result);

// open, back, forward (open.cpp)
void handleOpen(Service& service, Tickets& tickets, Request& r, Response& w);
void handleBack(Service& service, Tickets& tickets, Request& r, Response& w);
void handleForward(Service& service, Tickets& tickets, Request& r, Response& w);

// import (import.cpp)
void handleImport(Service& service, Request& r, Response& w);

// remove, versions, discovery (objects.cpp)
void handleRemove(Service& service, Request& r, Response& w);
void handleVersions(Service& service, Request& r, Response& w);
void handleDiscovery(Service& service, Request& r, Response& w);

// favorite, history/clear (browser_state.cpp)
void handleFavorite(Service& service, Request& r, Response& w);
void handleClearHistory(Service& service, Request& r, Response& w);

// identities, identities/trust, identities/create (identities.cpp)
void handleIdentities(Service& service, Request& r, Response& w);
void handleTrust(Service& service, Request& r, Response& w);
void handleCreateIdentity(Service& service, Request& r, Response& w);

// preview: the change notification of a preview (preview.cpp)
void handlePreview(Service& service, Tickets& tickets, Request& r, Response& w);

// tickets (ticket_refresh.cpp)
void handleTickets(Service& service, Tickets& tickets, Request& r, Response& w);

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_HANDLERS_H_
