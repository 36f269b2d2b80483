#include "platform/digest.h"

// The direct hash functions, not the EVP interface: an EVP digest makes the
// library load its configuration file and providers first, which costs a
// short-lived process (zul verify) a few milliseconds and about 2 MiB of
// memory. OpenSSL 3 marks them deprecated but keeps them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <zlib.h>

#include "platform/encoding.h"

namespace zul::platform {

// (The one-shot SHA256 and SHA512 go through EVP, the context functions
// do not.)
Sha256Digest Sha256(std::string_view data) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  Sha256Digest out{};
  SHA256_Final(out.data(), &ctx);
  return out;
}

Sha512Digest Sha512(std::string_view data) {
  SHA512_CTX ctx;
  SHA512_Init(&ctx);
  SHA512_Update(&ctx, data.data(), data.size());
  Sha512Digest out{};
  SHA512_Final(out.data(), &ctx);
  return out;
}

std::string Sha256Hex(std::string_view data) {
  const Sha256Digest d = Sha256(data);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<SHA256state_st>()) { SHA256_Init(ctx_.get()); }

Sha256Stream::Sha256Stream(const Sha256Stream& other) : ctx_(std::make_unique<SHA256state_st>(*other.ctx_)) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view data) { SHA256_Update(ctx_.get(), data.data(), data.size()); }

std::string Sha256Stream::FinishHex() {
  Sha256Digest d{};
  SHA256_Final(d.data(), ctx_.get());
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

uint32_t Crc32(std::string_view data, uint32_t crc) {
  // zlib takes lengths as uInt; feed in slices so any size works.
  uLong c = crc;
  while (!data.empty()) {
    const size_t n = data.size() < (1u << 30) ? data.size() : (1u << 30);
    c = crc32(c, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n));
    data.remove_prefix(n);
  }
  return static_cast<uint32_t>(c);
}

}  // namespace zul::platform
