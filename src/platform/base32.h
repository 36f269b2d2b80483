// RFC 4648 Base32 with the standard alphabet (A-Z, 2-7) and no padding.
#ifndef ZUL_PLATFORM_BASE32_H_
#define ZUL_PLATFORM_BASE32_H_

#include <optional>
#include <string>
#include <string_view>

namespace zul::platform {

std::string Base32Encode(std::string_view bytes);

// Decodes unpadded standard Base32. Fails on any character outside the
// upper-case alphabet (lower case, "=", white space) and on a length no
// encoding can have (1, 3 or 6 characters past a multiple of 8). Unused low
// bits of the last character are not checked: compare the re-encoding when
// only the canonical form may pass.
std::optional<std::string> Base32Decode(std::string_view text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_BASE32_H_
