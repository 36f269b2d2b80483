// Feeds arbitrary bytes to Canonical. What it accepts must already be in
// canonical form when read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "identity/canonical.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto once = zul::identity::Canonical(in);
  if (!once) return 0;
  auto again = zul::identity::Canonical(*once);
  if (!again || *again != *once) __builtin_trap();
  return 0;
}
