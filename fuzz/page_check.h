// Shared by the page fuzz targets: one page rendered from a cartridge held
// in memory, and a check that every tag of the body is one the renderers
// write.
#ifndef ZUL_FUZZ_PAGE_CHECK_H_
#define ZUL_FUZZ_PAGE_CHECK_H_

#include <array>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "renderer/render.h"

namespace zul::fuzzing {

inline evaluation::Cartridge PageCartridge(std::string_view profile, std::string_view name, std::string_view page) {
  evaluation::Cartridge c;
  c.manifest.raw = "{}";
  c.manifest.title = "T";
  c.manifest.profile = std::string(profile);
  c.manifest.entrypoint = std::string(name);
  c.files.push_back({std::string(name), std::string(page)});
  c.files.push_back({"a.png", std::string("\x89PNG\r\n\x1a\n", 8)});
  c.files.push_back({"s.css", "p{color:red}"});
  return c;
}

// Traps unless every "<" of the body opens or closes an element of the
// renderers' set, so no text of the page escaped its escaping.
inline void CheckBody(const std::string& html) {
  static constexpr std::array<std::string_view, 40> kNames = {
      "p",  "h1", "h2", "h3", "h4", "h5", "h6", "div", "span", "section", "article", "header", "footer", "main",
      "nav", "blockquote", "pre", "code", "em", "strong", "b", "i", "s", "ul", "ol", "li", "dl", "dt", "dd", "hr",
      "br", "table", "thead", "tbody", "tr", "th", "td", "figure", "figcaption", "img"};
  size_t begin = html.find("<body>");
  size_t end = html.rfind("</body>");
  if (begin == std::string::npos || end == std::string::npos) __builtin_trap();
  std::string_view body = std::string_view(html).substr(begin + 6, end - begin - 6);
  for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    std::string_view rest = body.substr(at + 1);
    if (rest.starts_with("/")) rest.remove_prefix(1);
    bool known = false;
    for (std::string_view n : kNames) {
      if (rest.starts_with(n) && rest.size() > n.size() && (rest[n.size()] == '>' || rest[n.size()] == ' ')) {
        known = true;
      }
    }
    if (!known) __builtin_trap();
  }
}

// Renders page as the entry point of a cartridge of profile: it renders
// within the budgets with only the renderers' tags and at most 128 links, or
// fails with a budget error.
inline void RenderAndCheck(std::string_view profile, std::string_view name, std::string_view page) {
  auto doc = renderer::Render(PageCartridge(profile, name, page), "");
  if (!doc) {
    if (!errors::Is(doc.error(), renderer::RenderLimitExceeded())) __builtin_trap();
    return;
  }
  CheckBody(doc->html);
  if (doc->links.size() > 128) __builtin_trap();
}

}  // namespace zul::fuzzing

#endif  // ZUL_FUZZ_PAGE_CHECK_H_
