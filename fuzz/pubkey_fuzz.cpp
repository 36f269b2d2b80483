// Feeds arbitrary text to DecodePublicKey, and arbitrary 32-byte keys
// through EncodePublicKey. An accepted identifier must be the encoding of
// the key it decodes to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "identity/key_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zul::identity;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = DecodePublicKey(text); key && EncodePublicKey(*key) != text) __builtin_trap();
  if (size >= kPublicKeySize) {
    PublicKey raw;
    std::copy(data, data + kPublicKeySize, raw.begin());
    const std::string id = EncodePublicKey(raw);
    if (auto key = DecodePublicKey(id); key && *key != raw) __builtin_trap();
  }
  return 0;
}
