#include "renderer/writers.h"

#include <re2/re2.h>

namespace zul::renderer {

void writeEscaped(std::string* out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    std::string_view replacement;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '\'': replacement = "&#39;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&#34;"; break;
      default: continue;
    }
    out->append(text.substr(start, i - start)).append(replacement);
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
