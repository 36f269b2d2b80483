// Opening a page, and moving back and forward through the session's
// history. The interface gets the open result without the rendered HTML and
// loads the page itself through a content ticket.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"
#include "resolver/error.h"

namespace zul::localapi {
namespace {

using platform::Json;
using platform::JsonField;

constexpr char kOpenFailed[] = "publication could not be opened";

// {"uri", "accept_tofu", "accept_key_change", "accept_unverified_chain", "update", "accept_tofu_key"}
struct OpenBody {
  std::string uri;
  browser::OpenFlags flags;

  std::vector<JsonField> Fields() {
    return {
        {"uri", platform::ReadString("OpenBody", "uri", &uri)},
        {"accept_tofu", platform::ReadBool("OpenBody", "accept_tofu", &flags.accept_first_use)},
        {"accept_key_change", platform::ReadBool("OpenBody", "accept_key_change", &flags.accept_key_change)},
        {"accept_unverified_chain",
         platform::ReadBool("OpenBody", "accept_unverified_chain", &flags.accept_unverified_chain)},
        {"update", platform::ReadBool("OpenBody", "update", &flags.update)},
        {"accept_tofu_key", platform::ReadString("OpenBody", "accept_tofu_key", &flags.tofu_key)},
    };
  }
};

// v with the members of every object in ascending key order, a repeated
// key keeping its last value: the form of a value read into a map.
Json sortedMembers(Json v) {
  for (Json& item : v.items()) item = sortedMembers(std::move(item));
  if (!v.is_object()) return v;
  std::map<std::string, Json> members;
  for (auto& [key, value] : v.members()) members[key] = sortedMembers(std::move(value));
  return object(std::move(members));
}

// A refused first association, with what was presented under "review" so
// that the interface can show it and confirm exactly that key.
void writeFirstUse(Response& w, const resolver::FirstUseReview& review) {
  Json shown = object({{"domain", Json::String(review.domain)},
                       {"payload_sha256", Json::String(review.payload_hash)},
                       {"public_key", Json::String(review.public_key)},
                       {"sequence", Json::Int(review.sequence)}});
  http::writeJSON(w, Json::Object({{"error", Json::Object({{"code", Json::String(std::string(CodeName(Code::kTofuRequired)))},
                                                              {"message", Json::String(kOpenFailed)},
                                                              {"review", std::move(shown)}})}}));
  w.status = 400;
}

// The result of an open, or its failure's classified code with a fixed
// message: the failure's own text is never sent.
void answer(Tickets& tickets, Response& w, const Result<browser::OpenResult>& result) {
  if (!result) {
    if (const auto* first_use = errors::As<resolver::FirstUseRequired>(result.error())) {
      writeFirstUse(w, first_use->review());
      return;
    }
    http::writeError(w, 400, resolver::CodeOf(result.error()), kOpenFailed);
    return;
  }
  http::writeJSON(w, openResponse(tickets, *result));
}

}  // namespace

Json openResponse(Tickets& tickets, const browser::OpenResult& result) {
  Json out = browser::OpenResultJson(result);
  const std::string& hash = result.object.hash;
  out.add("content_url", Json::String(tickets.URL("content", hash, result.file)));
  out.add("cover_url", Json::String(tickets.URL("cover", hash, "")));
  out.add("export_url", Json::String(tickets.URL("export", hash, "")));
  return sortedMembers(std::move(out));
}

void handleOpen(Service& service, Tickets& tickets, Request& r, Response& w) {
  OpenBody body;
  if (!http::decodeJSON(w, r, "OpenBody", body.Fields())) return;
  body.flags.from_history = false;
  answer(tickets, w, service.Open(r.Ctx(), body.uri, body.flags));
}

void handleBack(Service& service, Tickets& tickets, Request& r, Response& w) {
  answer(tickets, w, service.Back(r.Ctx()));
}

void handleForward(Service& service, Tickets& tickets, Request& r, Response& w) {
  answer(tickets, w, service.Forward(r.Ctx()));
}

}  // namespace zul::localapi
