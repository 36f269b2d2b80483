// Hashes and checksums over byte strings.
#ifndef ZUL_PLATFORM_DIGEST_H_
#define ZUL_PLATFORM_DIGEST_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zul::platform {

using Sha256Digest = std::array<uint8_t, 32>;
using Sha512Digest = std::array<uint8_t, 64>;

Sha256Digest Sha256(std::string_view data);
Sha512Digest Sha512(std::string_view data);
// 64 lower-case hexadecimal digits of SHA-256 over data.
std::string Sha256Hex(std::string_view data);
// CRC-32 (IEEE), continuing from crc (0 to start).
uint32_t Crc32(std::string_view data, uint32_t crc = 0);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_DIGEST_H_
