// Small UTF-8 helpers shared by the writers and readers.
#ifndef ZUL_PLATFORM_UTF8_H_
#define ZUL_PLATFORM_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zul::platform {

// Decodes one code point at s[i]. On success returns the code point and sets
// *len to its byte length (1 to 4). Invalid, overlong, surrogate or truncated
// sequences return -1 with *len = 1.
int32_t DecodeRune(std::string_view s, size_t i, size_t* len);

// Appends the UTF-8 encoding of a valid code point.
void AppendRune(std::string& out, uint32_t r);

bool IsValidUtf8(std::string_view s);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_UTF8_H_
