/*
 * Reads, checks and produces the signed hosting index. ParseIndex parses the strict JSON envelope,
 * validates the payload through readPayload and readEntry and the signature through readSignature,
 * rebuilds the canonical payload text from the parsed fields, and verifies the signature over that
 * text under kHostingIndexDomain. SignPayload builds the same canonical text, signs it, writes the
 * envelope and sends it back through ParseIndex, so a new index passes the same checks as one read
 * from disk. Every refusal goes through invalid, on top of InvalidIndex().
 */
#include "publishing/index.h"

#include <initializer_list>
#include <optional>

#include "identity/canonical.h"
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "manifest/document.h"
#include "platform/coded.h"
#include "platform/digest.h"
#include "platform/encoding.h"
#include "uri/uri.h"

namespace zul::publishing {
namespace {

using platform::Json;

constexpr std::string_view kHashPrefix = "sha256:";
constexpr std::string_view kObjectPrefix = "/zul/";
constexpr std::string_view kObjectSuffix = ".zul.png";
constexpr size_t kHexDigits = 64;
constexpr size_t kSignatureHexDigits = 128;

Error invalid(std::string detail) { return errors::Wrap(InvalidIndex(), "", ": " + detail); }

// True when v is an object with exactly these members. The strict reader
// refuses duplicate members, so the count and the presence of each name
// decide it.
bool hasExactly(const Json& v, std::initializer_list<std::string_view> names) {
  // Comparing counts first lets a missing or extra member fail before any lookup.
  if (!v.is_object() || v.members().size() != names.size()) return false;
  for (std::string_view name : names) {
    if (v.find(name) == nullptr) return false;
  }
  return true;
}

bool isLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Zero and negative values are refused, as is anything above kMaxSafeInteger.
bool inSafeRange(int64_t n) { return n >= 1 && n <= kMaxSafeInteger; }

// The number's value; the strict reader admits only integers within the
// safe range, so a number always converts.
std::optional<int64_t> integerOf(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.as_int();
}

Result<Entry> readEntry(const Json& v, const std::string* previous_name) {
  if (!hasExactly(v, {"name", "version", "sha256", "url"})) return Fail(invalid("invalid cartridge entry fields"));
  Entry e;
  const Json& name = *v.find("name");
  // The strict < against the previous name enforces order and distinctness at once: "b" after "a"
  // passes, "a" after "a" fails.
  if (!name.is_string() || !uri::ValidateName(name.text()) ||
      (previous_name != nullptr && !(*previous_name < name.text()))) {
    return Fail(invalid("entry names must be distinct and ASCII sorted"));
  }
  e.name = name.text();
  const std::optional<int64_t> version = integerOf(*v.find("version"));
  if (!version) return Fail(invalid("entry version is not an integer"));
  if (!inSafeRange(*version)) return Fail(invalid("invalid entry version"));
  e.version = *version;
  const Json& sha = *v.find("sha256");
  // 7 prefix bytes plus 64 lower-case hexadecimal digits; an upper-case digit fails isLowerHex.
  if (!sha.is_string() || sha.text().size() != kHashPrefix.size() + kHexDigits ||
      !sha.text().starts_with(kHashPrefix) || !isLowerHex(std::string_view(sha.text()).substr(kHashPrefix.size()))) {
    return Fail(invalid("invalid H_png"));
  }
  e.sha256 = sha.text();
  const Json& url = *v.find("url");
  // The URL is derived from the hash: "sha256:<hex>" must be listed as "/zul/<hex>.zul.png", byte
  // for byte.
  const std::string expected_url =
      std::string(kObjectPrefix) + e.sha256.substr(kHashPrefix.size()) + std::string(kObjectSuffix);
  if (!url.is_string() || url.text() != expected_url) {
    return Fail(invalid("entry URL must be the exact same-origin immutable path"));
  }
  e.url = url.text();
  return e;
}

Result<Payload> readPayload(const Json& v, std::string_view expected_domain) {
  if (!hasExactly(v, {"protocol", "domain", "public_key", "sequence", "cartridges"})) {
    return Fail(invalid("invalid payload fields"));
  }
  Payload p;
  const Json& protocol = *v.find("protocol");
  // Must equal kProtocol exactly.
  if (!protocol.is_string() || protocol.text() != kProtocol) return Fail(invalid("unsupported protocol"));
  p.protocol = protocol.text();
  const Json& domain = *v.find("domain");
  // The domain must be valid and identical to the one requested, byte for byte.
  if (!domain.is_string() || !uri::ValidateDomain(domain.text()) || domain.text() != expected_domain) {
    return Fail(invalid("domain does not match the requested canonical domain"));
  }
  p.domain = domain.text();
  const Json& key = *v.find("public_key");
  if (!key.is_string()) return Fail(invalid("public_key is not a string"));
  if (!identity::DecodePublicKey(key.text())) return Fail(invalid("invalid public key"));
  p.public_key = key.text();
  const std::optional<int64_t> sequence = integerOf(*v.find("sequence"));
  if (!sequence) return Fail(invalid("sequence is not an integer"));
  if (!inSafeRange(*sequence)) return Fail(invalid("sequence outside the safe range"));
  p.sequence = *sequence;
  const Json& cartridges = *v.find("cartridges");
  if (!cartridges.is_array() || cartridges.items().size() > kMaxEntries) {
    return Fail(invalid("cartridges must be an array of at most 256 entries"));
  }
  p.cartridges.reserve(cartridges.items().size());
  for (const Json& item : cartridges.items()) {
    // previous is taken fresh on each pass and used inside readEntry before the push_back, so it
    // never outlives a reallocation.
    const std::string* previous = p.cartridges.empty() ? nullptr : &p.cartridges.back().name;
    ZUL_ASSIGN_OR_RETURN(Entry e, readEntry(item, previous));
    p.cartridges.push_back(std::move(e));
  }
  return p;
}

Result<std::string> readSignature(const Json& v) {
  // Only length and capital letters are checked here, so "A…" fails with the shape message while
  // "g…" fails in HexDecode with the encoding message.
  bool shaped = v.is_string() && v.text().size() == kSignatureHexDigits;
  if (shaped) {
    for (char c : v.text()) shaped = shaped && !(c >= 'A' && c <= 'Z');
  }
  if (!shaped) return Fail(invalid("signature must be 128 lowercase hexadecimal characters"));
  std::optional<std::string> bytes = platform::HexDecode(v.text());
  if (!bytes) return Fail(invalid("invalid signature encoding"));
  // 128 hexadecimal digits decode to 64 raw bytes, the form VerifyDocument receives.
  return *bytes;
}

Json entryJson(const Entry& e) {
  return Json::Object({{"name", Json::String(e.name)},
                       {"version", Json::Int(e.version)},
                       {"sha256", Json::String(e.sha256)},
                       {"url", Json::String(e.url)}});
}

}  // namespace

const Error& InvalidIndex() {
  // Built once on first use and shared by every later call.
  static const Error kErr = errors::WithCode(Code::kInvalidIndex);
  return kErr;
}

Json PayloadJson(const Payload& p) {
  Json entries = Json::Array();
  for (const Entry& e : p.cartridges) entries.push(entryJson(e));
  return Json::Object({{"protocol", Json::String(p.protocol)},
                       {"domain", Json::String(p.domain)},
                       {"public_key", Json::String(p.public_key)},
                       {"sequence", Json::Int(p.sequence)},
                       {"cartridges", std::move(entries)}});
}

Json IndexJson(const Index& index) {
  return Json::Object({{"payload", PayloadJson(index.payload)},
                       {"payload_sha256", Json::String(index.payload_hash)},
                       {"signature", Json::String(index.signature)}});
}

Result<std::string> canonicalPayload(const Payload& payload) {
  // The signed bytes come from the parsed fields, not the file text, so whitespace or member order
  // in the file does not change what is verified.
  const std::string text = platform::WriteJson(PayloadJson(payload), platform::JsonStyle::kCompact);
  auto canonical = identity::Canonical(text);
  if (!canonical) return Fail(invalid("payload canonicalization failed"));
  return *canonical;
}

Result<Index> ParseIndex(std::string_view data, std::string_view expected_domain) {
  // Size and depth are bounded by kIndexMaxBytes and kIndexMaxDepth before any field is read.
  auto doc = manifest::ParseDocument(data, kIndexMaxBytes, kIndexMaxDepth);
  if (!doc) return Fail(invalid("strict JSON: " + doc.error().message()));
  if (!hasExactly(*doc, {"payload", "signature"})) {
    return Fail(invalid("envelope must contain exactly payload and signature"));
  }
  Index index;
  ZUL_ASSIGN_OR_RETURN(index.payload, readPayload(*doc->find("payload"), expected_domain));
  ZUL_ASSIGN_OR_RETURN(const std::string signature, readSignature(*doc->find("signature")));
  // Verification needs the payload fully read and the signature decoded first; each earlier
  // failure returns before it.
  ZUL_ASSIGN_OR_RETURN(const std::string canonical, canonicalPayload(index.payload));
  if (auto st = identity::VerifyDocument(index.payload.public_key, identity::kHostingIndexDomain, canonical,
                                         signature);
      !st) {
    return Fail(invalid("signature verification failed: " + st.error().message()));
  }
  // raw keeps the bytes as received, signature keeps the hex text, and payload_hash is the hex
  // SHA-256 of the canonical payload.
  index.raw = std::string(data);
  index.signature = doc->find("signature")->text();
  index.payload_hash = platform::Sha256Hex(canonical);
  return index;
}

Result<Index> SignPayload(std::string_view private_key, std::string_view protocol, std::string_view domain,
                          std::string_view public_key, int64_t sequence, const std::vector<Entry>& entries) {
  // The entries are copied in unchecked; their checks happen when ParseIndex reads the result.
  Payload payload{std::string(protocol), std::string(domain), std::string(public_key), sequence, entries};
  ZUL_ASSIGN_OR_RETURN(const std::string canonical, canonicalPayload(payload));
  ZUL_ASSIGN_OR_RETURN(const std::string signature,
                       identity::SignDocument(private_key, identity::kHostingIndexDomain, canonical));
  const Json envelope = Json::Object({{"payload", PayloadJson(payload)},
                                      {"signature", Json::String(platform::HexEncode(signature))}});
  // The round trip through ParseIndex applies every read check to the new index, and its raw is
  // this compact text.
  return ParseIndex(platform::WriteJson(envelope, platform::JsonStyle::kCompact), domain);
}

}  // namespace zul::publishing
