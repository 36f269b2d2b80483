/*
 * Walks the text one UTF-8 rune at a time and escapes the control, bidirectional and separator
 * characters that needsEscape picks, leaving every other rune's bytes as they were.
 */
#include "platform/display.h"

#include <cstdint>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace zul::platform {
namespace {

bool needsEscape(uint32_t r) {
  // Covers C0 controls, DEL and the C1 range 0x80 to 0x9F.
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
  if (r == 0x200E || r == 0x200F) return true;
  if (r >= 0x202A && r <= 0x202E) return true;
  if (r >= 0x2066 && r <= 0x2069) return true;
  return r == 0x2028 || r == 0x2029;
}

}  // namespace

std::string display(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const int32_t r = DecodeRune(text, i, &len);
    // A negative result marks a byte that is not UTF-8; only that first byte is escaped here.
    if (r < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else if (!needsEscape(static_cast<uint32_t>(r))) {
      out.append(text.substr(i, len));
    } else if (r < 0x80) {
      out += fmt::format("\\x{:02x}", r);
    } else {
      out += fmt::format("\\u{:04x}", r);
    }
    i += len;
  }
  return out;
}

}  // namespace zul::platform
