// The operations behind the routes of the local API, and what they share.
// Each is called by Handle after the route's method was checked, so a
// handler reads its input and answers.
#ifndef ZUL_LOCALAPI_HANDLERS_H_
#define ZUL_LOCALAPI_HANDLERS_H_

#include <map>
#include <string>
#include <vector>

#include "http/http.h"
#include "browser/server.h"
#include "platform/json.h"
#include "platform/json_decode.h"
#include "platform/json_record.h"

namespace zul::localapi {

using Handler = void (*)(browser::Server& server, http::Request& r, http::Response& w);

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
void writeOK(http::Response& w);

// status, config/offline, config/preferences (config.cpp)
void handleStatus(browser::Server& server, http::Request& r, http::Response& w);
void handleOffline(browser::Server& server, http::Request& r, http::Response& w);
void handlePreferences(browser::Server& server, http::Request& r, http::Response& w);

// library (listing.cpp)
void handleLibrary(browser::Server& server, http::Request& r, http::Response& w);

// open, back, forward (open.cpp)
void handleOpen(browser::Server& server, http::Request& r, http::Response& w);
void handleBack(browser::Server& server, http::Request& r, http::Response& w);
void handleForward(browser::Server& server, http::Request& r, http::Response& w);

// import (import.cpp)
void handleImport(browser::Server& server, http::Request& r, http::Response& w);

// remove, versions, discovery (objects.cpp)
void handleRemove(browser::Server& server, http::Request& r, http::Response& w);
void handleVersions(browser::Server& server, http::Request& r, http::Response& w);
void handleDiscovery(browser::Server& server, http::Request& r, http::Response& w);

// favorite, history/clear (browser_state.cpp)
void handleFavorite(browser::Server& server, http::Request& r, http::Response& w);
void handleClearHistory(browser::Server& server, http::Request& r, http::Response& w);

// identities, identities/trust, identities/create (identities.cpp)
void handleIdentities(browser::Server& server, http::Request& r, http::Response& w);
void handleTrust(browser::Server& server, http::Request& r, http::Response& w);
void handleCreateIdentity(browser::Server& server, http::Request& r, http::Response& w);

// tickets (tickets.cpp)
void handleTickets(browser::Server& server, browser::Request& r, browser::Response& w);

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_HANDLERS_H_
