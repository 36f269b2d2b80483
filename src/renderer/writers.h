// Internal: the writers shared by the page renderers.
#ifndef ZUL_RENDERER_WRITERS_H_
#define ZUL_RENDERER_WRITERS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/html.h"

namespace zul::renderer {

// Appends text with &, ', <, > and " replaced by character references;
// nothing else is changed.
inline void writeEscaped(std::string* out, std::string_view text) { platform::AppendEscapedHTML(out, text); }

// Appends the plain opening or closing tag of name, without attributes.
void writeTag(std::string* out, std::string_view name, bool closing);

// Appends the opening of a link marker: the span with the link's number as
// its id and "[n] " as its first text.
void writeLinkOpening(std::string* out, int64_t number);

// True when the class attribute value is names separated by single spaces.
bool safeClass(std::string_view cls);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_WRITERS_H_
