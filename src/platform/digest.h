// Hashes and checksums over byte strings.
#ifndef ZUL_PLATFORM_DIGEST_H_
#define ZUL_PLATFORM_DIGEST_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct SHA256state_st;  // OpenSSL's SHA-256 state

namespace zul::platform {

using Sha256Digest = std::array<uint8_t, 32>;
using Sha512Digest = std::array<uint8_t, 64>;

Sha256Digest Sha256(std::string_view data);
Sha512Digest Sha512(std::string_view data);
// 64 lower-case hexadecimal digits of SHA-256 over data.
std::string Sha256Hex(std::string_view data);
// CRC-32 (IEEE), continuing from crc (0 to start).
uint32_t Crc32(std::string_view data, uint32_t crc = 0);

// SHA-256 over data given in pieces. A copy carries on independently from
// the same point, so inputs that share a prefix hash it once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view data);
  // 64 lower-case hexadecimal digits; the stream is finished afterwards.
  std::string FinishHex();

 private:
  std::unique_ptr<::SHA256state_st> ctx_;
};

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_DIGEST_H_
