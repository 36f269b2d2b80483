/*
 * Tests the text form of Ed25519 public keys. EncodePublicKey turns 32 key bytes into "ed25519:"
 * plus 52 Base32 characters. DecodePublicKey reverses this, refusing malformed text and keys that
 * are not valid points in the prime-order subgroup, each with code INVALID_PUBLIC_KEY and an exact
 * message. The last test checks that generated keys and keys rebuilt from a seed agree with their
 * IDs.
 */
#include "identity/key_id.h"

#include <gtest/gtest.h>

#include "identity/error.h"
#include "platform/base32.h"
#include "platform/encoding.h"
#include "support/code_text.h"

namespace zul::identity {
namespace {

// Copies the decoded hex into a zero-initialised key; every caller here passes 64 hex digits.
PublicKey Key(const std::string& hex) {
  const std::string bytes = *platform::HexDecode(hex);
  PublicKey k{};
  std::copy(bytes.begin(), bytes.end(), k.begin());
  return k;
}

// RFC 8032 TEST 1's public key.
const char kKeyHex[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

TEST(KeyId, EncodesAndDecodes) {
  const std::string id = EncodePublicKey(Key(kKeyHex));
  // 60 is 8 characters of prefix plus 52 Base32 characters. 52 characters hold 260 bits for 256
  // key bits, so the last character has 4 unused bits.
  EXPECT_EQ(id.size(), 60u);
  EXPECT_EQ(id, "ed25519:25NJQAMCWEFLPVKL73J4SZAHHIHOC4XT3KTCGJNPAINGR5YHKENA");
  const auto back = DecodePublicKey(id);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, Key(kKeyHex));
}

TEST(KeyId, Refusals) {
  const std::string good = EncodePublicKey(Key(kKeyHex));
  std::string lower = good;
  // Only the Base32 part is lowercased, so the prefix and length pass and the Base32 check refuses
  // it.
  for (size_t i = 8; i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  std::string unused_bits = good;
  unused_bits.back() = 'B';  // "A" carries the last data bit; "B" sets an unused one
  // Both keep the length of 60 but end in a character outside Base32.
  std::string padded = good.substr(0, 59) + "=";
  std::string newline = good.substr(0, 59) + "\n";
  // Order 8, and the identity.
  const std::string order8 =
      EncodePublicKey(Key("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"));
  const std::string identity =
      EncodePublicKey(Key("0100000000000000000000000000000000000000000000000000000000000000"));
  // y = 2 has no x.
  const std::string not_point =
      EncodePublicKey(Key("0200000000000000000000000000000000000000000000000000000000000000"));

  // The messages name four separate checks: length and prefix, Base32 form, point decoding, and
  // subgroup membership.
  const char* kShape = "identifier must contain ed25519: and 52 Base32 characters";
  const char* kBase32 = "non-canonical Base32 public key";
  const char* kPoint = "invalid or identity Ed25519 point";
  const char* kSubgroup = "public key is not in the prime-order subgroup";
  const std::pair<std::string, const char*> cases[] = {
      {"ED25519:" + good.substr(8), kShape},
      {good.substr(0, 59), kShape},
      {good + "A", kShape},
      {"", kShape},
      {lower, kBase32},
      {unused_bits, kBase32},
      {padded, kBase32},
      {newline, kBase32},
      {identity, kPoint},
      {not_point, kPoint},
      {order8, kSubgroup},
  };
  for (const auto& [id, msg] : cases) {
    const auto r = DecodePublicKey(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(testing_support::CodeText(r.error()), "INVALID_PUBLIC_KEY") << id;
    EXPECT_EQ(r.error().message(), std::string("identity: INVALID_PUBLIC_KEY: ") + msg) << id;
  }
}

TEST(KeyId, KeyPlusOrderTwoPointIsRefused) {
  // Adding (0, -1) to (x, y) gives (-x, -y): negate y modulo p and flip the
  // sign of x. Checked here on RFC 8032 TEST 1's key.
  const auto r = DecodePublicKey(
      EncodePublicKey(Key("16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "identity: INVALID_PUBLIC_KEY: public key is not in the prime-order subgroup");
}

// A generated private key is 64 bytes: the seed, then the 32 public key bytes the ID decodes to.
// KeyFromSeed on the seed rebuilds the same pair.
TEST(KeyId, GeneratedKeysAreConsistent) {
  const auto a = GenerateKey();
  const auto b = GenerateKey();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->private_key.size(), 64u);
  // Two generated keys must differ.
  EXPECT_NE(a->private_key, b->private_key);
  const auto pub = DecodePublicKey(a->key_id);
  ASSERT_TRUE(pub) << pub.error().message();
  EXPECT_EQ(std::string(pub->begin(), pub->end()), a->private_key.substr(32));
  const auto again = KeyFromSeed(a->private_key.substr(0, 32));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->private_key, a->private_key);
  EXPECT_EQ(again->key_id, a->key_id);
}

}  // namespace
}  // namespace zul::identity
