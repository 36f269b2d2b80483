// The preview's change notification: a long poll that answers when the
// build differs from the one the page shows, with that build's page already
// opened and rendered (the page names the file it shows in "file").
#include <charconv>
#include <chrono>

#include "localapi/handlers.h"

namespace zul::localapi {
namespace {

using platform::Json;

// A page re-asks at once, so the wait stays well within the server's answer
// deadline (60 s) and a proxy's idle limits.
constexpr auto kMaxWait = std::chrono::seconds(25);

// The "after" query value: a generation, or -1 (answer at once) when it is
// absent; nullopt when it is not a number.
std::optional<int64_t> afterGeneration(const Request& r) {
  const std::string text = r.Query("after");
  if (text.empty()) return -1;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The build's page file (else its entry point) opened as the open route
// answers it, so that the page shows the new build without asking again.
struct Opened {
  Json open;         // null when neither opens
  std::string html;  // the opened page's rendered document
};

Opened opened(Service& service, Tickets& tickets, const Request& r, const browser::PreviewState& s) {
  const std::string base = "zul://sha256/" + s.hash;
  const std::string file = r.Query("file");
  auto result = service.Open(r.Ctx(), file.empty() ? base : base + "/" + file, {});
  if (!result && !file.empty()) result = service.Open(r.Ctx(), base, {});
  if (!result) return {};
  return {openResponse(tickets, *result), result->document->html};
}

// {"generation", "directory"} and either {"hash", "entrypoint", "open" and
// "html" (when it opened)} or {"error": {"code", "message", "file"}}. The
// page's HTML comes with the answer because the interface puts a new build
// into the page the frame already shows (its sandbox and content policy
// stay) rather than load the frame again.
Json stateJson(const browser::PreviewState& s, const std::string& directory, Opened page) {
  std::map<std::string, Json> members{{"generation", Json::Int(s.generation)},
                                      {"directory", Json::String(directory)}};
  if (s.code.empty()) {
    members["hash"] = Json::String(s.hash);
    members["entrypoint"] = Json::String(s.entrypoint);
    if (!page.open.is_null()) {
      members["open"] = std::move(page.open);
      members["html"] = Json::String(std::move(page.html));
    }
  } else {
    std::map<std::string, Json> error{{"code", Json::String(s.code)}, {"message", Json::String(s.message)}};
    if (!s.file.empty()) error["file"] = Json::String(s.file);
    members["error"] = object(std::move(error));
  }
  return object(std::move(members));
}

}  // namespace

void handlePreview(Service& service, Tickets& tickets, Request& r, Response& w) {
  browser::Preview* preview = service.PreviewOf();
  if (!preview) return http::writeError(w, 404, Code::kNotFound, "no preview is being shown");
  const std::optional<int64_t> after = afterGeneration(r);
  if (!after) return http::writeError(w, 400, Code::kInvalidRequest, "after must be a generation number");
  auto state = preview->Wait(r.Ctx(), *after, kMaxWait);
  if (!state) return http::writeError(w, 429, Code::kPreviewBusy, "too many pages are waiting for the preview");
  Opened page = state->code.empty() ? opened(service, tickets, r, *state) : Opened{};
  http::writeJSON(w, stateJson(*state, preview->Directory(), std::move(page)));
}

}  // namespace zul::localapi
