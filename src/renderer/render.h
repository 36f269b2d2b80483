// Page rendering: one page of a valid cartridge turned into a
// self-contained, inert HTML document. Nothing in the document can run,
// load or send anything; links become numbered markers listed beside it.
#ifndef ZUL_RENDERER_RENDER_H_
#define ZUL_RENDERER_RENDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "evaluation/cartridge.h"

namespace zul::renderer {

// Link kinds.
inline constexpr std::string_view kInternal = "internal";
inline constexpr std::string_view kExternalHTTPS = "external-https";
inline constexpr std::string_view kZul = "zul";
inline constexpr std::string_view kUnavailable = "unavailable";

// One link of a page, numbered from 1 in order of appearance.
struct Link {
  int64_t number = 0;
  std::string label;        // the visible text, plain and unescaped
  std::string destination;  // empty for "unavailable"
  std::string kind;
};

// A rendered page.
struct Document {
  std::string html;  // the complete document
  std::vector<Link> links;
  std::vector<std::string> warnings;  // in the order met, repeats kept
};

// "RENDER_LIMIT_EXCEEDED": every budget failure wraps this value, with the
// text "RENDER_LIMIT_EXCEEDED: <detail>".
const Error& RenderLimitExceeded();

// Renders file of cartridge (the manifest's entry point when file is empty):
// Markdown pages of "text" cartridges, HTML pages of "static" ones.
Result<Document> Render(const evaluation::Cartridge& cartridge, std::string_view file);

// The JSON form: {"links": [...] or null, "warnings": [...]}; the HTML is
// never written.
platform::Json DocumentJson(const Document& document);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_RENDER_H_
