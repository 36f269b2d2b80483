// The status and the two configuration switches of the interface.
#include <optional>
#include <string>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"
#include "platform/json_record.h"
#include "platform/version.h"
#include "storage/config.h"

namespace zul::localapi {
namespace {

using platform::Json;
using platform::JsonField;

// {"offline"}
struct OfflineBody {
  bool offline = false;

  // A JSON value that is not a boolean fails through ReadBool.
  std::vector<JsonField> Fields() { return {{"offline", platform::ReadBool("OfflineBody", "offline", &offline)}}; }
};

// The preferences the interface may change: empty texts and an absent flag
// leave the configuration as it is.
struct PreferencesBody {
  std::string theme;
  std::string library_layout;
  std::string library_sort;
  std::string external_links;
  std::optional<bool> persist_history;

  std::vector<JsonField> Fields() {
    return {
        {"theme", platform::ReadString("PreferencesBody", "theme", &theme)},
        {"library_layout", platform::ReadString("PreferencesBody", "library_layout", &library_layout)},
        {"library_sort", platform::ReadString("PreferencesBody", "library_sort", &library_sort)},
        {"external_links", platform::ReadString("PreferencesBody", "external_links", &external_links)},
        {"persist_history",
         [this](const Json& v) -> Status {
           // A null value counts as absent: persist_history stays empty and the configuration
           // keeps its setting.
           if (v.is_null()) return {};
           bool flag = false;
           // Reads into a local first, so persist_history gets a value only once a boolean has
           // been read.
           ZUL_RETURN_IF_ERROR(platform::ReadBool("PreferencesBody", "persist_history", &flag)(v));
           persist_history = flag;
           return {};
         }},
    };
  }

  // Empty texts mean "keep", so no text preference can be cleared to empty through this body.
  void ApplyTo(storage::Config& config) const {
    if (!theme.empty()) config.theme = theme;
    if (!library_layout.empty()) config.library_layout = library_layout;
    if (!library_sort.empty()) config.library_sort = library_sort;
    if (!external_links.empty()) config.external_links = external_links;
    // Presence, not truth, is tested, so {"persist_history": false} stores false while null leaves
    // it alone.
    if (persist_history) config.persist_history = *persist_history;
  }
};

}  // namespace

void handleStatus(Service& service, Request&, Response& w) {
  // object() orders the members by key, so the reply's key order does not follow this list.
  http::writeJSON(w, object({
                            {"software", Json::String(platform::kVersion)},
                            {"protocol", Json::String(platform::kProtocol)},
                            {"format", Json::Int(platform::kFormat)},
                            {"config", platform::ToJson(service.Config())},
                            // Answering the status never touches the network.
                            {"network_consulted", Json::Bool(false)},
                        }));
}

void handleOffline(Service& service, Request& r, Response& w) {
  OfflineBody body;
  if (!http::decodeJSON(w, r, "OfflineBody", body.Fields())) return;
  // A refusal answers 400; on success the reply echoes the requested value rather than reading it
  // back.
  if (!service.SetOffline(body.offline)) {
    http::writeError(w, 400, Code::kConfigError, "configuration rejected");
    return;
  }
  http::writeJSON(w, object({{"offline", Json::Bool(body.offline)}}));
}

void handlePreferences(Service& service, Request& r, Response& w) {
  PreferencesBody body;
  if (!http::decodeJSON(w, r, "PreferencesBody", body.Fields())) return;
  // Applied to the configuration as it stands on disk, so that changes
  // another process made meanwhile are kept; saving validates the whole.
  auto saved = service.Core()->UpdateConfig([&body](storage::Config& config) -> Status {
    // The lambda never fails itself; any rejection comes from UpdateConfig when it saves.
    body.ApplyTo(config);
    return {};
  });
  if (!saved) {
    http::writeError(w, 400, Code::kConfigError, "configuration rejected");
    return;
  }
  // Replies with the service's configuration, not the body, so it shows every setting the body
  // left alone.
  http::writeJSON(w, platform::ToJson(service.Config()));
}

}  // namespace zul::localapi
