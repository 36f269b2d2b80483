// Text encodings of bytes: hexadecimal, Base64 and Base32.
#ifndef ZUL_PLATFORM_ENCODING_H_
#define ZUL_PLATFORM_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace zul::platform {

// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// Lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);
// Accepts upper and lower case; nullopt for odd length or other characters.
std::optional<std::string> HexDecode(std::string_view text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_ENCODING_H_
