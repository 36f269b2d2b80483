// Ed25519 keys and their text form, the key identifier:
// "ed25519:" followed by 52 characters of unpadded upper-case Base32.
#ifndef ZUL_IDENTITY_KEY_ID_H_
#define ZUL_IDENTITY_KEY_ID_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::identity {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kPrivateKeySize = 64;  // seed, then public key
inline constexpr size_t kSignatureSize = 64;   // R, then S
inline constexpr std::string_view kKeyIdPrefix = "ed25519:";

using PublicKey = std::array<uint8_t, kPublicKeySize>;

// A private key (64 bytes: seed then public key) and the identifier of its
// public half.
struct KeyPair {
  std::string private_key;
  std::string key_id;
};

// Draws a new key pair from the system's cryptographic random source.
// Fails with KEY_GENERATION_FAILED when the source fails.
Result<KeyPair> GenerateKey();

// The key pair of a 32-byte seed. Fails with INVALID_PRIVATE_KEY for another
// length.
Result<KeyPair> KeyFromSeed(std::string_view seed);

// "ed25519:" and the Base32 text of the key.
std::string EncodePublicKey(const PublicKey& key);

// The public key named by an identifier. INVALID_PUBLIC_KEY unless the text
// is "ed25519:" and 52 characters of canonical Base32, naming a point that
// decodes, is not the identity and lies in the prime-order subgroup.
Result<PublicKey> DecodePublicKey(std::string_view key_id);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_KEY_ID_H_
