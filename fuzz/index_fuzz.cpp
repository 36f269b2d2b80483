// Feeds arbitrary bytes to the hosting-index reader, twice: as they are,
// and with the payload signed again under a fixed key, so that mutations
// reach the checks behind the signature. An accepted index must keep its
// bytes, hash its canonical payload, and read back unchanged when written
// again in the compact form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "manifest/document.h"
#include "platform/digest.h"
#include "platform/encoding.h"
#include "publishing/index.h"

namespace {

using zul::platform::Json;
namespace publishing = zul::publishing;

constexpr std::string_view kDomain = "news.example";

// The seeds' key: seed bytes all 'f'.
const zul::identity::KeyPair& key() {
  static const zul::identity::KeyPair k = *zul::identity::KeyFromSeed(std::string(32, 'f'));
  return k;
}

void checkAccepted(const publishing::Index& index, std::string_view in) {
  if (index.raw != in) __builtin_trap();
  auto canonical = publishing::canonicalPayload(index.payload);
  if (!canonical || zul::platform::Sha256Hex(*canonical) != index.payload_hash) __builtin_trap();
  const Json again = Json::Object(
      {{"payload", publishing::PayloadJson(index.payload)}, {"signature", Json::String(index.signature)}});
  auto reread = publishing::ParseIndex(zul::platform::WriteJson(again, zul::platform::JsonStyle::kCompact), kDomain);
  if (!reread || reread->payload_hash != index.payload_hash) __builtin_trap();
}

// The input's payload, signed again; empty when the input has no payload.
std::string resigned(std::string_view in) {
  auto doc = zul::manifest::ParseDocument(in, publishing::kIndexMaxBytes, publishing::kIndexMaxDepth);
  if (!doc || !doc->is_object() || doc->find("payload") == nullptr) return "";
  const std::string payload = zul::platform::WriteJson(*doc->find("payload"), zul::platform::JsonStyle::kCompact);
  auto sig = zul::identity::SignDocument(key().private_key, zul::identity::kHostingIndexDomain, payload);
  if (!sig) return "";
  return R"({"payload":)" + payload + R"(,"signature":")" + zul::platform::HexEncode(*sig) + "\"}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto index = publishing::ParseIndex(in, kDomain)) checkAccepted(*index, in);
  const std::string signed_again = resigned(in);
  if (signed_again.empty()) return 0;
  if (auto index = publishing::ParseIndex(signed_again, kDomain)) checkAccepted(*index, signed_again);
  return 0;
}
