// ParseReference on arbitrary input: the current file up to the first
// newline, the reference after it. A refusal is an address error; an
// internal destination is always a page path inside the cartridge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cartridge/path.h"
#include "platform/coded.h"
#include "uri/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace uri = zul::uri;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view current = input.substr(0, newline);
  const std::string_view reference = newline == std::string_view::npos ? "" : input.substr(newline + 1);
  auto got = uri::ParseReference(current, reference);
  if (!got) {
    if (!zul::errors::Is(got.error(), uri::InvalidURI()) || zul::errors::As<zul::platform::Coded>(got.error()) == nullptr) {
      __builtin_trap();
    }
    return 0;
  }
  const uri::Reference& r = *got;
  if (r.kind == uri::kZul) {
    if (!r.uri || r.uri->raw != reference) __builtin_trap();
  } else if (r.kind == uri::kExternalHTTPS) {
    if (r.uri || r.external != reference || !reference.starts_with("https://")) __builtin_trap();
    const std::string_view rest = reference.substr(8);
    if (rest.substr(0, rest.find_first_of("/?")).find('@') != std::string_view::npos) __builtin_trap();
  } else if (r.kind == uri::kInternal) {
    if (r.uri || !zul::cartridge::ValidatePath(r.file) || r.file == "manifest.json" || r.file == "signature.sig") {
      __builtin_trap();
    }
    if (!r.anchor.empty() && !uri::ValidAnchor(r.anchor)) __builtin_trap();
    // A rooted reference names its destination exactly.
    const std::string_view path = reference.substr(0, reference.find('#'));
    if (path.starts_with("/") && r.file != path.substr(1)) __builtin_trap();
  } else {
    __builtin_trap();
  }
  return 0;
}
