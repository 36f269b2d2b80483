/*
 * Turns Ed25519 public keys into text identifiers, a fixed prefix followed by Base32 of the 32 key
 * bytes, and back again. It also builds key pairs from a given or freshly drawn seed. Decoding
 * checks the text first, then the point through the ed25519 layer, while key derivation goes
 * through OpenSSL. A KeyPair holds the 64-byte private key (seed, then public key) and the
 * identifier of that public key.
 */
#include "identity/key_id.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "identity/error.h"
#include "identity/key_point.h"
#include "platform/base32.h"

namespace zul::identity {
namespace {

constexpr size_t kKeyIdLength = 60;  // prefix and 52 Base32 characters

// Reports the oldest queued OpenSSL error and removes it from the queue; ERR_error_string_n
// truncates the text to the buffer.
std::string OpensslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Returns false when OpenSSL rejects the seed or writes anything other than exactly pub->size()
// bytes. The key object is freed on every path.
bool DerivePublicKey(std::string_view seed, PublicKey* pub) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
      &EVP_PKEY_free);
  size_t len = pub->size();
  return pkey && EVP_PKEY_get_raw_public_key(pkey.get(), pub->data(), &len) == 1 && len == pub->size();
}

// The private key is the seed followed by the public key: the 64-byte form WriteKey checks and
// cuts back to the seed.
KeyPair MakePair(std::string_view seed, const PublicKey& pub) {
  KeyPair pair;
  pair.private_key.assign(seed);
  pair.private_key.append(reinterpret_cast<const char*>(pub.data()), pub.size());
  pair.key_id = EncodePublicKey(pub);
  return pair;
}

}  // namespace

std::string EncodePublicKey(const PublicKey& key) {
  return std::string(kKeyIdPrefix) +
         platform::Base32Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

Result<KeyPoint> DecodeKeyPoint(std::string_view key_id) {
  if (key_id.size() != kKeyIdLength || key_id.substr(0, kKeyIdPrefix.size()) != kKeyIdPrefix) {
    return Fail(Failure(kInvalidPublicKey, "identifier must contain ed25519: and 52 Base32 characters"));
  }
  const std::string_view text = key_id.substr(kKeyIdPrefix.size());
  const auto bytes = platform::Base32Decode(text);
  // Re-encoding and comparing refuses any second spelling of the same bytes, so each key has
  // exactly one identifier.
  if (!bytes || bytes->size() != kPublicKeySize || platform::Base32Encode(*bytes) != text) {
    return Fail(Failure(kInvalidPublicKey, "non-canonical Base32 public key"));
  }
  KeyPoint key;
  std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
  const auto point = ed25519::DecodePoint(key.bytes);
  if (!point || ed25519::IsIdentity(*point)) {
    return Fail(Failure(kInvalidPublicKey, "invalid or identity Ed25519 point"));
  }
  // DecodePoint does not check the subgroup, so a point of small or mixed order is caught only
  // here.
  if (!ed25519::InPrimeOrderSubgroup(*point)) {
    return Fail(Failure(kInvalidPublicKey, "public key is not in the prime-order subgroup"));
  }
  key.point = *point;
  return key;
}

Result<PublicKey> DecodePublicKey(std::string_view key_id) {
  ZUL_ASSIGN_OR_RETURN(KeyPoint key, DecodeKeyPoint(key_id));
  return key.bytes;
}

Result<KeyPair> KeyFromSeed(std::string_view seed) {
  if (seed.size() != kSeedSize) return Fail(Failure(kInvalidPrivateKey, "invalid Ed25519 seed size"));
  PublicKey pub{};
  if (!DerivePublicKey(seed, &pub)) {
    return Fail(Failure(kInvalidPrivateKey, "cannot derive Ed25519 public key: " + OpensslError()));
  }
  return MakePair(seed, pub);
}

Result<KeyPair> GenerateKey() {
  unsigned char buf[kSeedSize];
  if (RAND_priv_bytes(buf, sizeof buf) != 1) {
    return Fail(Failure(kKeyGenerationFailed, "system random source failed: " + OpensslError()));
  }
  const std::string_view seed(reinterpret_cast<const char*>(buf), sizeof buf);
  PublicKey pub{};
  const bool ok = DerivePublicKey(seed, &pub);
  // The pair is built before the check so the seed buffer is wiped before either return.
  KeyPair pair = MakePair(seed, pub);
  OPENSSL_cleanse(buf, sizeof buf);
  if (!ok) return Fail(Failure(kKeyGenerationFailed, "cannot derive Ed25519 public key: " + OpensslError()));
  return pair;
}

}  // namespace zul::identity
