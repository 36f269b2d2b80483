// Text rules shared by the manifest checks (internal to the package).
#ifndef ZUL_MANIFEST_PATTERNS_H_
#define ZUL_MANIFEST_PATTERNS_H_

#include <string_view>

namespace zul::manifest {

// Lower-case ASCII letters and digits in groups joined by single hyphens.
bool isIdentifier(std::string_view s);
// "sha256:" followed by 64 lower-case hexadecimal digits.
bool isHash(std::string_view s);
// "zul/" followed by a positive decimal number without leading zero.
bool isProtocol(std::string_view s);

// A text has controls when it holds a character below U+0020 or from U+007F
// to U+009F. The text must be UTF-8.
bool hasControls(std::string_view s);

// True when every character of the UTF-8 text s is Unicode white space (so
// the text is empty once white space is trimmed from both ends).
bool isAllSpace(std::string_view s);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_PATTERNS_H_
