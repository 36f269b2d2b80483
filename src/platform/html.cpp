/*
 * Escapes text for HTML with a 256-entry table built at compile time, holding a replacement for
 * each byte that needs one and an empty view for every other byte. Unchanged bytes are copied in
 * runs between replacements, so "a<b" gives "a", "&lt;" and "b".
 */
#include "platform/html.h"

namespace zul::platform {
namespace {

// The replacement of each byte that needs one; the rest are copied in runs.
struct EscapeTable {
  std::string_view replacement[256];
  constexpr EscapeTable() {
    replacement[static_cast<unsigned char>('&')] = "&amp;";
    replacement[static_cast<unsigned char>('\'')] = "&#39;";
    replacement[static_cast<unsigned char>('<')] = "&lt;";
    replacement[static_cast<unsigned char>('>')] = "&gt;";
    replacement[static_cast<unsigned char>('"')] = "&#34;";
  }
};
constexpr EscapeTable kEscapes;

}  // namespace

// start marks the first byte not yet copied; each escaped byte flushes the run before it.
void AppendEscapedHTML(std::string* out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    const std::string_view r = kEscapes.replacement[static_cast<unsigned char>(text[i])];
    if (r.empty()) continue;
    out->append(text.substr(start, i - start)).append(r);
    start = i + 1;
  }
  out->append(text.substr(start));
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  // The output is at least as long as the input, since bytes are only ever kept or lengthened.
  out.reserve(text.size());
  AppendEscapedHTML(&out, text);
  return out;
}

}  // namespace zul::platform
