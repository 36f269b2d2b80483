/*
 * Fills the interface page template by replacing each "{{.Name}}" action with the HTML-escaped
 * value of the matching field, and fails on anything else.
 */
#include "localapi/page_template.h"

#include <fmt/format.h>

#include "platform/html.h"
#include "platform/quote.h"

namespace zul::localapi {
namespace {

// Only ASCII spaces, tabs, CR and LF are trimmed.
std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Example: "<b>{{ .Title }}</b>" with Title = "Hi" gives "<b>Hi</b>". A lone "}}" with no "{{"
// before it is copied as plain text.
Result<std::string> executeTemplate(std::string_view text, const TemplateFields& fields) {
  std::string out;
  out.reserve(text.size() + 256);
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    out.append(text.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
    if (open == std::string_view::npos) return out;
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return Fail("template: unclosed action");
    std::string_view action = trimSpace(text.substr(open + 2, close - open - 2));
    const std::string_view* value = nullptr;
    // "{{.}}" has no name, so it fails as an unknown action.
    if (action.size() > 1 && action[0] == '.') {
      // When a field name is repeated, the last pair wins, because the loop does not stop at a
      // match.
      for (const auto& [name, v] : fields) {
        if (name == action.substr(1)) value = &v;
      }
    }
    if (!value) return Fail(fmt::format("template: unknown action {}", platform::quote(action)));
    out += platform::EscapeHTML(*value);
    pos = close + 2;
  }
}

}  // namespace zul::localapi
