// RFC 4648 Base64: the standard alphabet with padding, and the URL-safe
// alphabet without padding.
#ifndef ZUL_PLATFORM_BASE64_H_
#define ZUL_PLATFORM_BASE64_H_

#include <optional>
#include <string>
#include <string_view>

namespace zul::platform {

// Standard alphabet (A-Z a-z 0-9 + /), padded with "=".
std::string Base64Encode(std::string_view bytes);
// Strict inverse of Base64Encode: padding required, no white space, and the
// unused low bits of the last character must be zero.
std::optional<std::string> Base64Decode(std::string_view text);

// URL-safe alphabet (- and _ for + and /), no padding.
std::string Base64UrlEncode(std::string_view bytes);
// Strict inverse of Base64UrlEncode.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_BASE64_H_
