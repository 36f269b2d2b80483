// ValidatePath on arbitrary text. An accepted path is 1 to 240 bytes of
// a-z, 0-9, "-", ".", "_" and "/", with no empty, dotted or reserved-looking
// edges that the rule forbids.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cartridge/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const zul::Status ok = zul::cartridge::ValidatePath(path);
  if (!ok) {
    if (ok.error().message().empty()) __builtin_trap();
    return 0;
  }
  if (path.empty() || path.size() > 240 || path.front() == '/' || path.back() == '/' || path.front() == '.') {
    __builtin_trap();
  }
  if (path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos ||
      path.find("./") != std::string_view::npos) {
    __builtin_trap();
  }
  for (char c : path) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '/';
    if (!allowed) __builtin_trap();
  }
  return 0;
}
