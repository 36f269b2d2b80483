// The library listing: the catalogue as the service sorts it, each object
// with fresh cover and export tickets, and the browser state beside it.
#include <string>

#include "localapi/handlers.h"
#include "platform/json_record.h"

namespace zul::localapi {
namespace {

using platform::Json;

Json itemJson(Tickets& tickets, const browser::LibraryItem& item) {
  const std::string& hash = item.object.hash;
  return object({
      {"object", platform::ToJson(item.object)},
      {"favorite", Json::Bool(item.favorite)},
      {"last_access", Json::String(item.last_access)},
      {"cover_url", Json::String(tickets.URL("cover", hash, ""))},
      {"export_url", Json::String(tickets.URL("export", hash, ""))},
  });
}

}  // namespace

void handleLibrary(Service& service, Tickets& tickets, Request& r, Response& w) {
  auto listing = service.Library(r.Query("q"), r.Query("sort"));
  if (!listing) {
    http::writeError(w, 500, "STATE_ERROR", "library failed");
    return;
  }
  Json objects = Json::Array();
  for (const browser::LibraryItem& item : listing->items) objects.push(itemJson(tickets, item));
  http::writeJSON(w, object({
                            {"objects", std::move(objects)},
                            {"favorites", list(listing->favorites)},
                            {"recent", list(listing->recent)},
                            {"history", list(listing->history)},
                            {"config", platform::ToJson(service.Config())},
                        }));
}

}  // namespace zul::localapi
