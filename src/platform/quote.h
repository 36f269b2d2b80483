// quote: a double-quoted string literal with backslash escapes, the way the
// system prints names and values inside messages ("unknown command %q").
#ifndef ZUL_PLATFORM_QUOTE_H_
#define ZUL_PLATFORM_QUOTE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zul::platform {

// Printable characters stand as they are; quotes and backslashes are
// escaped; control characters use \a \b \f \n \r \t \v or \xNN; other
// non-printable runes use \uNNNN or \UNNNNNNNN; bytes that are not UTF-8 use \xNN.
std::string quote(std::string_view s);

// The single-quoted form of one code point, with the same escapes ('\'' for
// the quote itself).
std::string quoteRune(uint32_t r);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_QUOTE_H_
