// The author style sheet sanitizer: rebuilds author CSS from scratch,
// keeping only one-part selectors and a short list of typographic
// declarations with tightly bounded values.
#ifndef ZUL_RENDERER_CSS_H_
#define ZUL_RENDERER_CSS_H_

#include <string>
#include <string_view>

namespace zul::renderer {

// The sanitized form of css, possibly empty. Never fails. At most 256 rules
// and 32 declarations per rule are kept; rules are written as
// "selector{property:value;...}" without separators.
std::string SanitizeCSS(std::string_view css);

// Internal steps, exposed for tests.

// css without its comments; an unterminated comment removes the rest.
std::string stripComments(std::string_view css);

// True when value (trimmed, non-empty) is allowed for property.
bool validDeclaration(std::string_view property, std::string_view value);

// True when value is one pixel length whose number lies in [lowest, highest].
bool pixelRange(std::string_view value, int lowest, int highest);

// True when value is 1 to maxCount pixel lengths separated by white space,
// each within [lowest, highest].
bool pixelListRange(std::string_view value, int maxCount, int lowest, int highest);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_CSS_H_
