// The library listing: the catalogue as the service sorts it, each object
// with fresh cover and export tickets, and the browser state beside it.
#include <string>

#include "localapi/handlers.h"
#include "platform/json_record.h"

namespace zul::localapi {
namespace {

using platform::Json;

// Members in ascending order, as object() writes them.
Json itemJson(Tickets& tickets, const browser::LibraryItem& item) {
  const std::string& hash = item.object.hash;
  Json out = Json::Object();
  out.add("cover_url", Json::String(tickets.URL("cover", hash, "")));
  out.add("export_url", Json::String(tickets.URL("export", hash, "")));
  out.add("favorite", Json::Bool(item.favorite));
  out.add("last_access", Json::String(item.last_access));
  out.add("object", platform::ToJson(item.object));
  return out;
}

void appendMember(std::string& out, std::string_view key, const Json& value) {
  out += key;
  out += platform::WriteJson(value, platform::JsonStyle::kCompact);
}

}  // namespace

// The answer is written as object() would write it (members in ascending
// order), the objects one at a time, so that a large library never stands
// as one value tree beside its text.
void handleLibrary(Service& service, Tickets& tickets, Request& r, Response& w) {
  auto listing = service.Library(r.Query("q"), r.Query("sort"));
  if (!listing) {
    http::writeError(w, 500, Code::kStateError, "library failed");
    return;
  }
  std::string out;
  out.reserve(listing->items.size() * 800 + 4096);
  appendMember(out, "{\"config\":", platform::ToJson(service.Config()));
  appendMember(out, ",\"favorites\":", list(listing->favorites));
  appendMember(out, ",\"history\":", list(listing->history));
  out += ",\"objects\":[";
  for (size_t i = 0; i < listing->items.size(); i++) {
    if (i > 0) out += ',';
    out += platform::WriteJson(itemJson(tickets, listing->items[i]), platform::JsonStyle::kCompact);
  }
  out += ']';
  appendMember(out, ",\"recent\":", list(listing->recent));
  out += '}';
  http::writeJSONText(w, std::move(out));
}

}  // namespace zul::localapi
