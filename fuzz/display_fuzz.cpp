// display on arbitrary bytes. What it writes is UTF-8 without a control
// character or any of the escaped format characters, and text that needed
// no escape comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/utf8.h"

namespace {

bool escaped(int32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069) || r == 0x2028 || r == 0x2029;
}

// Whether every code point of s is valid and none is one display escapes.
bool clean(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const int32_t r = zul::platform::DecodeRune(s, i, &len);
    if (r < 0 || escaped(r)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = zul::platform::display(text);
  if (!clean(shown)) std::abort();
  if (clean(text) && shown != text) std::abort();
  return 0;
}
