// Parse on arbitrary text. A refusal is an address error; an accepted
// address is rebuilt exactly from its fields, so nothing was repaired,
// dropped or invented.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cartridge/path.h"
#include "platform/coded.h"
#include "uri/uri.h"

namespace {

// Reassembles the address from its fields in a fixed order: scheme, identity (prefixed by its kind
// unless the kind is domain), then name, file, version and anchor, each only when set.
std::string rebuild(const zul::uri::URI& u) {
  std::string s(zul::uri::kScheme);
  s += u.kind == zul::uri::kDomain ? u.identity : u.kind + "/" + u.identity;
  if (!u.name.empty()) s += "/" + u.name;
  if (!u.file.empty()) s += "/" + u.file;
  // A version of 0 counts as absent, so no query is written for it.
  if (u.version != 0) s += "?v=" + std::to_string(u.version);
  if (!u.anchor.empty()) s += "#" + u.anchor;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace uri = zul::uri;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = uri::Parse(text);
  // A refusal must be a coded error with non-empty detail that also matches InvalidURI.
  if (!got) {
    const zul::platform::Coded* e = zul::errors::As<zul::platform::Coded>(got.error());
    if (e == nullptr || e->detail().empty() || !zul::errors::Is(got.error(), uri::InvalidURI())) __builtin_trap();
    return 0;
  }
  const uri::URI& u = *got;
  // The raw text, the library's own printer and the field-by-field rebuild must all reproduce the
  // input exactly, within 512 bytes.
  if (u.raw != text || uri::String(u) != text || text.size() > 512 || rebuild(u) != text) __builtin_trap();
  if (u.version < 0 || u.version > uri::kMaxVersion) __builtin_trap();
  // A hash address carries only its 64-character identity: no name and no version.
  if (u.kind == uri::kSHA256) {
    if (!u.name.empty() || u.version != 0 || u.identity.size() != 64) __builtin_trap();
  } else if (u.kind == uri::kKey || u.kind == uri::kDomain) {
    if (!uri::ValidateName(u.name)) __builtin_trap();
    if (u.kind == uri::kDomain && !uri::ValidateDomain(u.identity)) __builtin_trap();
  } else {
    __builtin_trap();
  }
  // Anchor and file are checked only when present.
  if (!u.anchor.empty() && !uri::ValidAnchor(u.anchor)) __builtin_trap();
  if (!u.file.empty() && !zul::cartridge::ValidatePath(u.file)) __builtin_trap();
  return 0;
}
