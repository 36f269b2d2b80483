// The library listing: the catalogue as the service sorts it, each object
// with fresh cover and export tickets, and the browser state beside it.
#include <string>

#include "localapi/handlers.h"
#include "platform/json_record.h"

namespace zul::localapi {
namespace {

using platform::Json;

// Members in ascending order, as object() writes them.
Json itemJson(Tickets& tickets, const browser::LibraryRow& row) {
  const std::string& hash = row.object->hash;
  Json out = Json::Object();
  out.add("cover_url", Json::String(tickets.URL("cover", hash, "")));
  out.add("export_url", Json::String(tickets.URL("export", hash, "")));
  out.add("favorite", Json::Bool(row.favorite));
  out.add("last_access", Json::String(row.last_access));
  out.add("object", platform::ToJson(*row.object));
  return out;
}

void appendMember(std::string& out, std::string_view key, const Json& value) {
  out += key;
  out += platform::WriteJson(value, platform::JsonStyle::kCompact);
}

// The answer as object() would write it (members in ascending order), the
// rows one at a time, so that a large library never stands as one value
// tree beside its text.
std::string listingText(Tickets& tickets, const Json& config, const browser::ListingView& listing) {
  std::string out;
  out.reserve(listing.rows.size() * 800 + 4096);
  appendMember(out, "{\"config\":", config);
  appendMember(out, ",\"favorites\":", list(listing.favorites));
  appendMember(out, ",\"history\":", list(listing.history));
  out += ",\"objects\":[";
  for (size_t i = 0; i < listing.rows.size(); i++) {
    if (i > 0) out += ',';
    out += platform::WriteJson(itemJson(tickets, listing.rows[i]), platform::JsonStyle::kCompact);
  }
  out += ']';
  appendMember(out, ",\"recent\":", list(listing.recent));
  out += "}";
  return out;
}

}  // namespace

// The text is written from the library's records as they stand, under its
// locks, rather than from a copy of the catalogue made first. The
// configuration is the one the listing's refresh read (Config takes no
// library lock).
void handleLibrary(Service& service, Tickets& tickets, Request& r, Response& w) {
  std::string out;
  auto listed = service.Library(r.Query("q"), r.Query("sort"), [&](const browser::ListingView& listing) {
    out = listingText(tickets, platform::ToJson(service.Config()), listing);
  });
  if (!listed) {
    http::writeError(w, 500, Code::kStateError, "library failed");
    return;
  }
  http::writeJSONText(w, std::move(out));
}

}  // namespace zul::localapi
