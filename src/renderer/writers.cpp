#include "renderer/writers.h"

#include <re2/re2.h>

namespace zul::renderer {

namespace {

// The replacement of each byte that needs one; the rest are copied in runs.
struct escapeTable {
  std::string_view replacement[256];
  constexpr escapeTable() {
    replacement[static_cast<unsigned char>('&')] = "&amp;";
    replacement[static_cast<unsigned char>('\'')] = "&#39;";
    replacement[static_cast<unsigned char>('<')] = "&lt;";
    replacement[static_cast<unsigned char>('>')] = "&gt;";
    replacement[static_cast<unsigned char>('"')] = "&#34;";
  }
};
constexpr escapeTable kEscapes;

}  // namespace

void writeEscaped(std::string* out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    std::string_view r = kEscapes.replacement[static_cast<unsigned char>(text[i])];
    if (r.empty()) continue;
    out->append(text.substr(start, i - start)).append(r);
    start = i + 1;
  }
  out->append(text.substr(start));
}

void writeTag(std::string* out, std::string_view name, bool closing) {
  out->append(closing ? "</" : "<").append(name).append(">");
}

void writeLinkOpening(std::string* out, int64_t number) {
  std::string n = std::to_string(number);
  out->append("<span class=\"cartridge-link\" id=\"zul-link-").append(n).append("\">[").append(n).append("] ");
}

bool safeClass(std::string_view cls) {
  static const RE2 pattern("^[A-Za-z0-9_-]+(?: [A-Za-z0-9_-]+)*$");
  return RE2::FullMatch(re2::StringPiece(cls.data(), cls.size()), pattern);
}

}  // namespace zul::renderer
