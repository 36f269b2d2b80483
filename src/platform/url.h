// Pieces of the generic URL syntax shared by the check of stored HTTPS
// locations and the check of external links in pages.
#ifndef ZUL_PLATFORM_URL_H_
#define ZUL_PLATFORM_URL_H_

#include <string_view>

namespace zul::platform {

// True when every "%" in s starts an escape of two hexadecimal digits.
bool ValidPercentEscapes(std::string_view s);

// Checks an authority that holds no user information: a host (in square
// brackets when it contains colons) and an optional ":port" of digits only;
// the host holds letters, digits, the unreserved and sub-delimiter marks,
// bytes of multi-byte runes and well-formed escapes. *host receives the host
// without brackets; it may be empty, which callers refuse themselves.
bool ValidHostPort(std::string_view authority, std::string_view* host);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_URL_H_
