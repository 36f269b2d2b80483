/*
 * Renders strings and single code points as quoted literals with backslash escapes. quote walks
 * the input with DecodeRune: each valid rune goes to AppendQuotedRune, which picks its escape, and
 * each byte that does not start valid UTF-8 becomes \xNN, after which the scan resumes one byte
 * later. quoteRune first turns values above 0x10FFFF and surrogates into U+FFFD, so
 * AppendQuotedRune only ever sees valid code points.
 */
#include "platform/quote.h"

#include <cstdint>
#include <cstdio>

#include "platform/utf8.h"

namespace zul::platform {
namespace {

// Runes that are not graphic: separators other than the ASCII space, format
// characters, private use and noncharacters.
bool IsPrintable(uint32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
  if (r == 0xA0 || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F)) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  if (r == 0x061C || (r >= 0x0600 && r <= 0x0605) || r == 0x06DD || r == 0x070F || r == 0x180E) return false;
  if (r == 0x0890 || r == 0x0891 || r == 0x08E2 || r == 0x110BD || r == 0x110CD) return false;
  if ((r >= 0x13430 && r <= 0x1343F) || (r >= 0x1BCA0 && r <= 0x1BCA3) || (r >= 0x1D173 && r <= 0x1D17A)) {
    return false;
  }
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  // Any r whose low 16 bits are FFFE or FFFF matches, in every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;
  if (r >= 0xF0000) return false;
  return true;
}

void AppendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, v);
  out += buf;
}

// Appends one valid code point, escaped for a literal delimited by quote_char.
void AppendQuotedRune(std::string& out, uint32_t r, char quote_char) {
  // Checked before the switch, so only the delimiter in use is escaped: quote writes \" but leaves
  // ', and quoteRune the reverse.
  if (r == static_cast<uint32_t>(quote_char)) {
    out += '\\';
    out += quote_char;
    return;
  }
  switch (r) {
    case '\\': out += "\\\\"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (IsPrintable(r)) {
    AppendRune(out, r);
  } else if (r < 0x20 || r == 0x7F) {
    AppendHex(out, "\\x", r, 2);
  } else if (r < 0x10000) {
    AppendHex(out, "\\u", r, 4);
  } else {
    AppendHex(out, "\\U", r, 8);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const int32_t r = DecodeRune(s, i, &len);
    // A cut sequence such as E2 82 gives \xe2\x82, one escape per byte.
    if (r < 0) {
      AppendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    i += len;
    AppendQuotedRune(out, static_cast<uint32_t>(r), '"');
  }
  out += '"';
  return out;
}

std::string quoteRune(uint32_t r) {
  std::string out = "'";
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  AppendQuotedRune(out, r, '\'');
  out += '\'';
  return out;
}

}  // namespace zul::platform
