// Publisher identities: the keys the library has seen, trust marks and new
// keys of the user's own.
#include <string>
#include <vector>

#include "localapi/handlers.h"
#include "platform/json_decode.h"

namespace zul::localapi {
namespace {

using platform::Json;

// {"public_key", "trusted"}
struct TrustBody {
  std::string public_key;
  bool trusted = false;

  std::vector<platform::JsonField> Fields() {
    return {
        {"public_key", platform::ReadString("TrustBody", "public_key", &public_key)},
        {"trusted", platform::ReadBool("TrustBody", "trusted", &trusted)},
    };
  }
};

}  // namespace

void handleIdentities(Service& service, Request&, Response& w) {
  auto identities = service.Core()->Identities();
  if (!identities) {
    http::writeError(w, 500, Code::kStateError, "identities failed");
    return;
  }
  http::writeJSON(w, object({{"identities", list(*identities)}}));
}

void handleTrust(Service& service, Request& r, Response& w) {
  TrustBody body;
  if (!http::decodeJSON(w, r, "TrustBody", body.Fields())) return;
  if (!service.SetTrusted(body.public_key, body.trusted)) {
    http::writeError(w, 400, Code::kInvalidPublicKey, "invalid key");
    return;
  }
  writeOK(w);
}

void handleCreateIdentity(Service& service, Request&, Response& w) {
  // Only the public identifier leaves the service; the private key stays in
  // its key file.
  auto key = service.CreateIdentity();
  if (!key) {
    http::writeError(w, 500, Code::kKeyError, "identity creation failed");
    return;
  }
  http::writeJSON(w, object({{"public_key", Json::String(*key)}}));
}

}  // namespace zul::localapi
