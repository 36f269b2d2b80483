/*
 * Dispatches "/api/" requests through a fixed table that maps each path suffix to one method and
 * one handler. Handle looks up the route, rejects unknown paths with 404, lets http::method vet
 * the verb, and only then calls the handler with the server. NewServer creates a browser server
 * and installs Handle as its API entry.
 */
#include "localapi/api.h"

#include <string_view>
#include <utility>

#include "localapi/handlers.h"

namespace zul::localapi {
namespace {

constexpr std::string_view kPrefix = "/api/";

// One operation: the exact rest of the path after "/api/", its one method
// and its handler.
struct Route {
  std::string_view path;
  std::string_view method;
  Handler handle;
};

// Each path appears once, so the first match in the scan below is the only one.
constexpr Route kRoutes[] = {
    {"status", "GET", handleStatus},
    {"library", "GET", handleLibrary},
    {"open", "POST", handleOpen},
    {"back", "POST", handleBack},
    {"forward", "POST", handleForward},
    {"import", "POST", handleImport},
    {"remove", "POST", handleRemove},
    {"favorite", "POST", handleFavorite},
    {"versions", "GET", handleVersions},
    {"discovery", "GET", handleDiscovery},
    {"identities", "GET", handleIdentities},
    {"identities/trust", "POST", handleTrust},
    {"identities/create", "POST", handleCreateIdentity},
    {"history/clear", "POST", handleClearHistory},
    {"config/offline", "POST", handleOffline},
    {"config/preferences", "POST", handlePreferences},
    {"tickets", "POST", handleTickets},
};

const Route* findRoute(std::string_view path) {
  // A path shorter than the prefix yields a shorter substring that compares unequal, so it is
  // rejected without throwing.
  if (path.substr(0, kPrefix.size()) != kPrefix) return nullptr;
  path.remove_prefix(kPrefix.size());
  for (const Route& route : kRoutes) {
    // Matching is exact. "/api/identities/trust" becomes "identities/trust", but "/api/status/" or
    // "/api/Status" finds nothing.
    if (route.path == path) return &route;
  }
  return nullptr;
}

}  // namespace

platform::Json object(std::map<std::string, platform::Json> members) {
  platform::Json out = platform::Json::Object();
  for (auto& [key, value] : members) out.add(key, std::move(value));
  return out;
}

void writeOK(http::Response& w) { http::writeJSON(w, object({{"ok", platform::Json::Bool(true)}})); }

void Handle(browser::Server& server, http::Request& r, http::Response& w) {
  const Route* route = findRoute(r.Path());
  if (route == nullptr) {
    http::writeError(w, 404, "NOT_FOUND", "API operation not found");
    return;
  }
  // The method is checked before any input is read.
  if (!http::method(w, r, route->method)) return;
  route->handle(server, r, w);
}

Result<std::unique_ptr<browser::Server>> NewServer(std::shared_ptr<storage::Library> library, std::string host,
                                                   int64_t port) {
  ZUL_ASSIGN_OR_RETURN(auto server, browser::Server::New(std::move(library), std::move(host), port));
  // Every "/api/" request to this server now goes through Handle.
  server->SetAPI(Handle);
  return server;
}

}  // namespace zul::localapi
