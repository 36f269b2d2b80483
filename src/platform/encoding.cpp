/*
 * Converts bytes to lower-case hexadecimal and back, two digits per byte, high nibble first.
 */
#include "platform/encoding.h"

namespace zul::platform {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::optional<std::string> HexDecode(std::string_view text) {
  // Odd length is refused before any digit is read, so text[i + 1] always exists in the loop.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigitValue(text[i]);
    const int lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Example: "4F" gives hi 4 and lo 15, so the byte 0x4F.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace zul::platform
