// Arithmetic in GF(2^255 - 19) for the Edwards25519 layer.
//
// An element is five 64-bit limbs in radix 2^51; products use unsigned
// __int128. Only public values pass through here (keys, signatures,
// messages), so nothing is constant-time.
//
// Limb bounds: Mul and Square take limbs below 2^54 and give limbs below
// 2^52. Add does not carry, so callers add at most two reduced elements (or
// one reduced element and one sum) before the next Mul. Sub takes a
// subtrahend below 2^54 - 152 and carries its result.
#ifndef ZUL_IDENTITY_ED25519_FIELD_H_
#define ZUL_IDENTITY_ED25519_FIELD_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace zul::identity::ed25519::field {

__extension__ typedef unsigned __int128 u128;

static_assert(std::endian::native == std::endian::little, "the limb packing assumes little-endian");

struct Fe {
  uint64_t v[5];
};

inline constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

inline Fe Zero() { return Fe{{0, 0, 0, 0, 0}}; }
inline Fe One() { return Fe{{1, 0, 0, 0, 0}}; }
inline Fe FromInt(uint64_t n) { return Fe{{n & kMask51, n >> 51, 0, 0, 0}}; }

inline Fe Add(const Fe& a, const Fe& b) {
  return Fe{{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

// One carry pass: every limb ends below 2^51 except limb 0, which may exceed
// it by a little.
inline Fe Carry(Fe a) {
  a.v[1] += a.v[0] >> 51;
  a.v[0] &= kMask51;
  a.v[2] += a.v[1] >> 51;
  a.v[1] &= kMask51;
  a.v[3] += a.v[2] >> 51;
  a.v[2] &= kMask51;
  a.v[4] += a.v[3] >> 51;
  a.v[3] &= kMask51;
  a.v[0] += (a.v[4] >> 51) * 19;
  a.v[4] &= kMask51;
  return a;
}

// a - b computed as a + 8p - b.
inline Fe Sub(const Fe& a, const Fe& b) {
  constexpr uint64_t k8p0 = 0x3FFFFFFFFFFF68;  // 8 * (2^51 - 19)
  constexpr uint64_t k8pi = 0x3FFFFFFFFFFFF8;  // 8 * (2^51 - 1)
  return Carry(Fe{{a.v[0] + k8p0 - b.v[0], a.v[1] + k8pi - b.v[1], a.v[2] + k8pi - b.v[2],
                   a.v[3] + k8pi - b.v[3], a.v[4] + k8pi - b.v[4]}});
}

inline Fe Neg(const Fe& a) { return Sub(Zero(), a); }

// Carries five 128-bit column sums into a reduced element.
inline Fe ReduceWide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  r1 += static_cast<uint64_t>(r0 >> 51);
  r2 += static_cast<uint64_t>(r1 >> 51);
  r3 += static_cast<uint64_t>(r2 >> 51);
  r4 += static_cast<uint64_t>(r3 >> 51);
  const u128 t0 =
      static_cast<u128>(static_cast<uint64_t>(r4 >> 51)) * 19 + (static_cast<uint64_t>(r0) & kMask51);
  Fe out;
  out.v[0] = static_cast<uint64_t>(t0) & kMask51;
  out.v[1] = (static_cast<uint64_t>(r1) & kMask51) + static_cast<uint64_t>(t0 >> 51);
  out.v[2] = static_cast<uint64_t>(r2) & kMask51;
  out.v[3] = static_cast<uint64_t>(r3) & kMask51;
  out.v[4] = static_cast<uint64_t>(r4) & kMask51;
  return out;
}

inline Fe Mul(const Fe& a, const Fe& b) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
  const u128 r0 = (u128)a0 * b0 + (u128)a1 * b4_19 + (u128)a2 * b3_19 + (u128)a3 * b2_19 + (u128)a4 * b1_19;
  const u128 r1 = (u128)a0 * b1 + (u128)a1 * b0 + (u128)a2 * b4_19 + (u128)a3 * b3_19 + (u128)a4 * b2_19;
  const u128 r2 = (u128)a0 * b2 + (u128)a1 * b1 + (u128)a2 * b0 + (u128)a3 * b4_19 + (u128)a4 * b3_19;
  const u128 r3 = (u128)a0 * b3 + (u128)a1 * b2 + (u128)a2 * b1 + (u128)a3 * b0 + (u128)a4 * b4_19;
  const u128 r4 = (u128)a0 * b4 + (u128)a1 * b3 + (u128)a2 * b2 + (u128)a3 * b1 + (u128)a4 * b0;
  return ReduceWide(r0, r1, r2, r3, r4);
}

inline Fe Square(const Fe& a) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const uint64_t d0 = a0 * 2, d1 = a1 * 2, a3_19 = a3 * 19, a4_19 = a4 * 19;
  const u128 r0 = (u128)a0 * a0 + (u128)(a1 * 2) * a4_19 + (u128)(a2 * 2) * a3_19;
  const u128 r1 = (u128)d0 * a1 + (u128)(a2 * 2) * a4_19 + (u128)a3 * a3_19;
  const u128 r2 = (u128)d0 * a2 + (u128)a1 * a1 + (u128)(a3 * 2) * a4_19;
  const u128 r3 = (u128)d0 * a3 + (u128)d1 * a2 + (u128)a4 * a4_19;
  const u128 r4 = (u128)d0 * a4 + (u128)d1 * a3 + (u128)a2 * a2;
  return ReduceWide(r0, r1, r2, r3, r4);
}

// a squared n times.
inline Fe SquareTimes(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = Square(a);
  return a;
}

// Reads 32 little-endian bytes, ignoring the top bit. A value from p up to
// 2^255 - 1 is accepted and stands for itself reduced modulo p.
inline Fe FromBytes(const uint8_t s[32]) {
  auto load = [s](int at) {
    uint64_t w;
    std::memcpy(&w, s + at, 8);
    return w;
  };
  return Fe{{load(0) & kMask51, (load(6) >> 3) & kMask51, (load(12) >> 6) & kMask51,
             (load(19) >> 1) & kMask51, (load(24) >> 12) & kMask51}};
}

// The canonical 32-byte encoding (fully reduced modulo p).
inline void ToBytes(const Fe& a, uint8_t out[32]) {
  Fe t = Carry(Carry(a));
  // q = 1 exactly when t >= p, found by propagating the carry of t + 19.
  uint64_t q = (t.v[0] + 19) >> 51;
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  t.v[0] += 19 * q;
  t.v[1] += t.v[0] >> 51;
  t.v[0] &= kMask51;
  t.v[2] += t.v[1] >> 51;
  t.v[1] &= kMask51;
  t.v[3] += t.v[2] >> 51;
  t.v[2] &= kMask51;
  t.v[4] += t.v[3] >> 51;
  t.v[3] &= kMask51;
  t.v[4] &= kMask51;
  const uint64_t w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38),
                         (t.v[2] >> 26) | (t.v[3] << 25), (t.v[3] >> 39) | (t.v[4] << 12)};
  std::memcpy(out, w, 32);
}

inline bool IsZero(const Fe& a) {
  uint8_t b[32];
  ToBytes(a, b);
  uint8_t acc = 0;
  for (uint8_t x : b) acc |= x;
  return acc == 0;
}

inline bool Equal(const Fe& a, const Fe& b) { return IsZero(Sub(a, b)); }

// The low bit of the canonical encoding ("negative" in RFC 8032 terms).
inline bool IsNegative(const Fe& a) {
  uint8_t b[32];
  ToBytes(a, b);
  return (b[0] & 1) != 0;
}

// z^(2^250 - 1); also gives z^11 for the inversion chain.
inline Fe Pow2250Minus1(const Fe& z, Fe* z11) {
  const Fe z2 = Square(z);
  const Fe z9 = Mul(SquareTimes(z2, 2), z);
  const Fe z11v = Mul(z9, z2);
  const Fe z2_5_0 = Mul(Square(z11v), z9);                 // 2^5 - 1
  const Fe z2_10_0 = Mul(SquareTimes(z2_5_0, 5), z2_5_0);  // 2^10 - 1
  const Fe z2_20_0 = Mul(SquareTimes(z2_10_0, 10), z2_10_0);
  const Fe z2_40_0 = Mul(SquareTimes(z2_20_0, 20), z2_20_0);
  const Fe z2_50_0 = Mul(SquareTimes(z2_40_0, 10), z2_10_0);
  const Fe z2_100_0 = Mul(SquareTimes(z2_50_0, 50), z2_50_0);
  const Fe z2_200_0 = Mul(SquareTimes(z2_100_0, 100), z2_100_0);
  const Fe z2_250_0 = Mul(SquareTimes(z2_200_0, 50), z2_50_0);
  if (z11 != nullptr) *z11 = z11v;
  return z2_250_0;
}

// z^(p - 2) = 1/z (0 for 0).
inline Fe Invert(const Fe& z) {
  Fe z11;
  const Fe t = Pow2250Minus1(z, &z11);
  return Mul(SquareTimes(t, 5), z11);  // 2^255 - 32 + 11
}

// z^((p - 5) / 8) = z^(2^252 - 3), the core of the square root.
inline Fe Pow22523(const Fe& z) {
  const Fe t = Pow2250Minus1(z, nullptr);
  return Mul(SquareTimes(t, 2), z);
}

}  // namespace zul::identity::ed25519::field

#endif  // ZUL_IDENTITY_ED25519_FIELD_H_
