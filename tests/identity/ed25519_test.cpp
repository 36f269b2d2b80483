#include "identity/ed25519.h"

#include <gtest/gtest.h>

#include "vector_files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/encoding.h"

namespace zul::identity::ed25519 {
namespace {

using ::zul::testing::ReadFile;
using ::zul::testing::Values;
using namespace ::zul::platform;  // digests and hex

Bytes32 B32(const std::string& hex) {
  const auto bytes = HexDecode(hex);
  EXPECT_TRUE(bytes && bytes->size() == 32) << hex;
  Bytes32 out{};
  if (bytes && bytes->size() == 32) std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string Hex(const Bytes32& b) { return HexEncode(std::string(b.begin(), b.end())); }

Point Decoded(const std::string& hex) {
  const auto p = DecodePoint(B32(hex));
  EXPECT_TRUE(p.has_value()) << hex;
  return p.value_or(Identity());
}



Bytes32 Challenge(const std::string& r, const std::string& a, const std::string& m) {
  const Sha512Digest h = Sha512(r + a + m);
  Bytes64 wide;
  std::copy(h.begin(), h.end(), wide.begin());
  return ReduceScalar(wide);
}

Bytes32 RandomScalar(std::mt19937_64& rng) {
  Bytes32 s;
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  return s;
}

const char kBaseHex[] = "5866666666666666666666666666666666666666666666666666666666666666";

TEST(Ed25519Group, BasePointAndOrder) {
  EXPECT_EQ(Hex(EncodePoint(Base())), kBaseHex);
  EXPECT_TRUE(IsIdentity(ScalarMult(GroupOrder(), Base())));
  EXPECT_TRUE(InPrimeOrderSubgroup(Base()));
  EXPECT_FALSE(IsIdentity(Base()));
  EXPECT_EQ(Hex(EncodePoint(Identity())), "0100000000000000000000000000000000000000000000000000000000000000");
  EXPECT_TRUE(Equal(Add(Base(), Negate(Base())), Identity()));
}

TEST(Ed25519Group, MultiplicationsAgree) {
  std::mt19937_64 rng(7);
  const Point p = ScalarMult(RandomScalar(rng), Base());
  for (int i = 0; i < 20; ++i) {
    Bytes32 a = RandomScalar(rng), b = RandomScalar(rng);
    if (i == 0) a.fill(0xff), b.fill(0xff);  // the longest digit expansions
    if (i == 1) a.fill(0), b.fill(0);
    const Point expected = Add(ScalarMult(a, Base()), ScalarMult(b, p));
    EXPECT_TRUE(Equal(DoubleScalarMultBase(a, b, p), expected)) << i;
    EXPECT_EQ(EncodePoint(DoubleScalarMultBase(a, b, p)), EncodePoint(expected)) << i;
  }
  // Addition against repeated doubling: [2]B + B = [3]B.
  Bytes32 three{};
  three[0] = 3;
  EXPECT_TRUE(Equal(Add(Add(Base(), Base()), Base()), ScalarMult(three, Base())));
}

TEST(Ed25519Decode, Encodings) {
  struct Case {
    const char* hex;
    bool ok;
    const char* canonical;  // the re-encoding, when it differs
  };
  const Case cases[] = {
      {kBaseHex, true, nullptr},
      // y = p + 1 is taken as y = 1: the identity.
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true,
       "0100000000000000000000000000000000000000000000000000000000000000"},
      // y = p - 1 with x = 0 and the sign bit set has no point.
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false, nullptr},
      {"0100000000000000000000000000000000000000000000000000000000000080", false, nullptr},
      // y = 2 gives no square root.
      {"0200000000000000000000000000000000000000000000000000000000000000", false, nullptr},
      // y = p + 2 is y = 2 unreduced: still no point.
      {"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, nullptr},
  };
  for (const Case& c : cases) {
    const auto p = DecodePoint(B32(c.hex));
    EXPECT_EQ(p.has_value(), c.ok) << c.hex;
    if (p) {
      EXPECT_EQ(Hex(EncodePoint(*p)), c.canonical ? c.canonical : c.hex);
    }
  }
}

TEST(Ed25519Subgroup, SmallOrderComponentsAreFound) {
  struct Case {
    const char* hex;
    bool in_subgroup;
  };
  const Case cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", true},   // identity
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // order 2
      {"0000000000000000000000000000000000000000000000000000000000000000", false},  // order 4
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", false},  // order 8
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", false},  // order 8
      {"cdb267ce40c5cd45306fa5d2f29731459387dbf9eb933b7bd5aed9a765b88d4d", false},  // mixed
      {"442aad9f089ad9e14647b1ef9099a1ff4798d78589e66f28eca69c11f582a623", true},   // order L
  };
  for (const Case& c : cases) EXPECT_EQ(InPrimeOrderSubgroup(Decoded(c.hex)), c.in_subgroup) << c.hex;
  // A valid key plus the point of order 2 leaves the subgroup.
  const Point t2 = Decoded("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(InPrimeOrderSubgroup(Add(Base(), t2)));
}

TEST(Ed25519Scalar, RangeAndReduction) {
  Bytes32 l = GroupOrder();
  EXPECT_EQ(Hex(l), "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  EXPECT_FALSE(IsReducedScalar(l));
  l[0] -= 1;
  EXPECT_TRUE(IsReducedScalar(l));
  Bytes32 big;
  big.fill(0xff);
  EXPECT_FALSE(IsReducedScalar(big));

  Bytes64 wide{};
  std::copy(GroupOrder().begin(), GroupOrder().end(), wide.begin());
  EXPECT_EQ(ReduceScalar(wide), Bytes32{});
  wide.fill(0xff);
  EXPECT_EQ(Hex(ReduceScalar(wide)), "000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903");
  const Sha512Digest h = Sha512("abc");
  std::copy(h.begin(), h.end(), wide.begin());
  EXPECT_EQ(Hex(ReduceScalar(wide)), "d15dbef29abf1ff29f9cf91c4b75ee0bb1012cb031d9605d684e841df034de0b");
}

// The RFC 8032 test vectors: the public key follows from the seed, and each
// signature satisfies [S]B = R + [k]A.
TEST(Ed25519Vectors, Rfc8032) {
  const std::string text = ReadFile("../shared/testdata/ed25519/rfc8032_ed25519.json");
  const auto seeds = Values(text, "secret_key"), keys = Values(text, "public_key"),
             messages = Values(text, "message"), sigs = Values(text, "signature");
  ASSERT_EQ(seeds.size(), 5u);
  ASSERT_EQ(keys.size(), 5u);
  ASSERT_EQ(messages.size(), 5u);
  ASSERT_EQ(sigs.size(), 5u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const Sha512Digest h = Sha512(*HexDecode(seeds[i]));
    Bytes32 a;
    std::copy(h.begin(), h.begin() + 32, a.begin());
    a[0] &= 248;
    a[31] = static_cast<uint8_t>((a[31] & 127) | 64);
    EXPECT_EQ(Hex(EncodePoint(ScalarMult(a, Base()))), keys[i]);

    const std::string sig = *HexDecode(sigs[i]);
    const Point key = Decoded(keys[i]);
    const Point r = Decoded(sigs[i].substr(0, 64));
    const Bytes32 s = B32(sigs[i].substr(64));
    EXPECT_TRUE(IsReducedScalar(s));
    const Bytes32 k = Challenge(sig.substr(0, 32), *HexDecode(keys[i]), *HexDecode(messages[i]));
    EXPECT_TRUE(VerifyEquation(key, r, s, k)) << i;
    Bytes32 k2 = k;
    k2[0] ^= 1;
    EXPECT_FALSE(VerifyEquation(key, r, s, k2)) << i;
  }
}

// The edge cases of ed25519-speccheck through the bare equation, without
// the subgroup and range checks the signature rules add on top: the
// equation has no cofactor, so 0 to 3 and the unreduced S of 6 and 7 hold
// and 4 and 5 do not; 8 to 11 carry an encoding of (0, -1) with the sign
// bit set, which does not decode.
TEST(Ed25519Vectors, EdgeCaseEquation) {
  const std::string text = ReadFile("../shared/testdata/ed25519/cases.json");
  const auto messages = Values(text, "message"), keys = Values(text, "pub_key"),
             sigs = Values(text, "signature");
  ASSERT_EQ(sigs.size(), 12u);
  const bool holds[] = {true, true, true, true, false, false, true, true};
  for (size_t i = 0; i < sigs.size(); ++i) {
    const auto key = DecodePoint(B32(keys[i]));
    const auto r = DecodePoint(B32(sigs[i].substr(0, 64)));
    if (i >= 8) {
      EXPECT_FALSE(key.has_value() && r.has_value()) << i;
      continue;
    }
    ASSERT_TRUE(key && r) << i;
    const Bytes32 k =
        Challenge(HexDecode(sigs[i].substr(0, 64)).value(), *HexDecode(keys[i]), *HexDecode(messages[i]));
    EXPECT_EQ(VerifyEquation(*key, *r, B32(sigs[i].substr(64)), k), holds[i]) << i;
    EXPECT_EQ(IsReducedScalar(B32(sigs[i].substr(64))), i < 6) << i;
  }
}

}  // namespace
}  // namespace zul::identity::ed25519
