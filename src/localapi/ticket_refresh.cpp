// Fresh cover or export tickets for the objects the interface shows now.
// The listing hands out two tickets per object, and the ticket table holds
// 256, so in a large library the first rows' tickets are gone by the time
// the listing arrives; the interface asks here for the rows in view, and
// again when a ticket has expired.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"

namespace zul::localapi {
namespace {

using platform::Json;

// A screenful of covers with room to spare, and at most a quarter of the
// ticket table, so one request never evicts most of the others.
constexpr size_t kMaxTicketHashes = 64;

struct TicketsBody {
  std::string kind;
  std::vector<std::string> hashes;

  std::vector<platform::JsonField> Fields() {
    return {{"kind", platform::ReadString("TicketsBody", "kind", &kind)},
            {"hashes", platform::ReadStringList("TicketsBody", "hashes", &hashes)}};
  }
};

bool objectHash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool valid(const TicketsBody& body) {
  if (body.kind != "cover" && body.kind != "export") return false;
  if (body.hashes.empty() || body.hashes.size() > kMaxTicketHashes) return false;
  for (const std::string& hash : body.hashes) {
    if (!objectHash(hash)) return false;
  }
  return true;
}

}  // namespace

void handleTickets(Service&, Tickets& tickets, Request& r, Response& w) {
  TicketsBody body;
  if (!http::decodeJSON(w, r, "TicketsBody", body.Fields())) return;
  if (!valid(body)) {
    http::writeError(w, 400, Code::kInvalidTicketRequest, "tickets need a kind and 1 to 64 object hashes");
    return;
  }
  // Whether the object is still stored is checked when the ticket is used.
  std::map<std::string, Json> links;
  for (const std::string& hash : body.hashes) {
    if (links.count(hash) == 0) links.emplace(hash, Json::String(tickets.URL(body.kind, hash, "")));
  }
  http::writeJSON(w, object({{"tickets", object(std::move(links))}}));
}

}  // namespace zul::localapi
