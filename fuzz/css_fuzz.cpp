// SanitizeCSS on arbitrary text: nothing that can escape, import, fetch or
// leave the style element survives, and sanitizing again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "renderer/css.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view css(reinterpret_cast<const char*>(data), size);
  std::string out = zul::renderer::SanitizeCSS(css);
  if (out.find_first_of("\\@!\"'()<>\r\n\t") != std::string::npos) __builtin_trap();
  if (out.find("/*") != std::string::npos) __builtin_trap();
  if (zul::renderer::SanitizeCSS(out) != out) __builtin_trap();
  return 0;
}
