// Escaping text for HTML: the one escaper of every page zul writes (the
// rendered publication, the interface page, the system browser's redirect).
#ifndef ZUL_PLATFORM_HTML_H_
#define ZUL_PLATFORM_HTML_H_

#include <string>
#include <string_view>

namespace zul::platform {

// Appends text with &, <, >, " and ' replaced by references, so that it
// stays text both between tags and inside a quoted attribute value.
void AppendEscapedHTML(std::string* out, std::string_view text);

// text escaped as AppendEscapedHTML does.
std::string EscapeHTML(std::string_view text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_HTML_H_
