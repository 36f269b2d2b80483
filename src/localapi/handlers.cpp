// What the handlers share: response objects and the plain acknowledgement.
#include <utility>

#include "localapi/handlers.h"

namespace zul::localapi {

platform::Json object(std::map<std::string, platform::Json> members) {
  platform::Json out = platform::Json::Object();
  for (auto& [key, value] : members) out.add(key, std::move(value));
  return out;
}

void writeOK(http::Response& w) { http::writeJSON(w, object({{"ok", platform::Json::Bool(true)}})); }

}  // namespace zul::localapi
