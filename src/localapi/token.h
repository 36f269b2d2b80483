// Capability tokens of the local server: the session and CSRF tokens and
// every ticket token.
#ifndef ZUL_LOCALAPI_TOKEN_H_
#define ZUL_LOCALAPI_TOKEN_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::localapi {

// 32 bytes from the operating system's random source (drawn a page at a
// time, each byte used once) as 64 lower-case hexadecimal digits; the
// source's failure is returned.
Result<std::string> randomToken();

// Compares a presented token with the expected one in time that does not
// depend on where they differ.
bool tokenEqual(std::string_view presented, std::string_view expected);

// The two tokens of one server run: the session token that every API call
// and the interface page need, and the CSRF token that every API write
// needs besides.
struct Tokens {
  std::string session;
  std::string csrf;
};

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_TOKEN_H_
