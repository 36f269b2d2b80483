// Capability tokens of the local server: the session and CSRF tokens and
// every ticket token.
#ifndef ZUL_BROWSER_TOKEN_H_
#define ZUL_BROWSER_TOKEN_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::browser {

// 32 bytes from the operating system's random source as 64 lower-case
// hexadecimal digits; the source's failure is returned.
Result<std::string> randomToken();

// Compares a presented token with the expected one in time that does not
// depend on where they differ.
bool tokenEqual(std::string_view presented, std::string_view expected);

}  // namespace zul::browser

#endif  // ZUL_BROWSER_TOKEN_H_
