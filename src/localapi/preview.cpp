// The preview's change notification: a long poll that answers when the
// build differs from the one the page shows.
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

Json stateJson(const browser::PreviewState& s, const std::string& directory) {
  std::map<std::string, Json> members{{"generation", Json::Int(s.generation)},
                                      {"directory", Json::String(directory)}};
  if (s.code.empty()) {
    members["hash"] = Json::String(s.hash);
    members["entrypoint"] = Json::String(s.entrypoint);
  } else {
    std::map<std::string, Json> error{{"code", Json::String(s.code)}, {"message", Json::String(s.message)}};
    if (!s.file.empty()) error["file"] = Json::String(s.file);
    members["error"] = object(std::move(error));
  }
  return object(std::move(members));
}

}  // namespace

void handlePreview(Service& service, Request& r, Response& w) {
  browser::Preview* preview = service.PreviewOf();
  if (!preview) return http::writeError(w, 404, "NOT_FOUND", "no preview is being shown");
  const std::optional<int64_t> after = afterGeneration(r);
  if (!after) return http::writeError(w, 400, "INVALID_REQUEST", "after must be a generation number");
  auto state = preview->Wait(r.Ctx(), *after, kMaxWait);
  if (!state) return http::writeError(w, 429, "PREVIEW_BUSY", "too many pages are waiting for the preview");
  http::writeJSON(w, stateJson(*state, preview->Directory()));
}

}  // namespace zul::localapi
