// Edwards25519 point and scalar arithmetic for signature verification.
//
// Everything here works on public values (keys, signatures, challenges) and
// runs in variable time. The rules are the verifier's own: point decoding
// accepts a y coordinate that is not reduced modulo p, points are compared
// as points rather than as encodings, and nothing multiplies by the
// cofactor. Signing is left to OpenSSL.
#ifndef ZUL_IDENTITY_ED25519_H_
#define ZUL_IDENTITY_ED25519_H_

#include <array>
#include <cstdint>
#include <optional>

#include "identity/ed25519_field.h"

namespace zul::identity::ed25519 {

using Bytes32 = std::array<uint8_t, 32>;
using Bytes64 = std::array<uint8_t, 64>;

// A point in extended coordinates (X:Y:Z:T), x = X/Z, y = Y/Z, T = XY/Z.
struct Point {
  field::Fe X, Y, Z, T;
};

// The neutral element (0, 1).
Point Identity();
// The standard base point B.
const Point& Base();

// Decodes a 32-byte point encoding: y little-endian in the low 255 bits
// (values from p up to 2^255 - 1 are taken modulo p), the sign of x in the
// top bit. Fails when no x exists for y, or when x = 0 but the sign bit is
// set.
std::optional<Point> DecodePoint(const Bytes32& encoding);
// The canonical encoding.
Bytes32 EncodePoint(const Point& p);

Point Add(const Point& p, const Point& q);
Point Negate(const Point& p);
// [s]P for a 256-bit little-endian scalar s (not reduced first).
Point ScalarMult(const Bytes32& s, const Point& p);
// [a]B + [b]P.
Point DoubleScalarMultBase(const Bytes32& a, const Bytes32& b, const Point& p);

// [s]B = R + [k]A, checked as [s]B + [k](-A) = R.
bool VerifyEquation(const Point& a, const Point& r, const Bytes32& s, const Bytes32& k);

// Equality of the points themselves, whatever their coordinates.
bool Equal(const Point& p, const Point& q);
bool IsIdentity(const Point& p);
// [L - 1]P + P is the identity: P lies in the prime-order subgroup.
bool InPrimeOrderSubgroup(const Point& p);

// L, the order of the prime-order subgroup, little-endian.
const Bytes32& GroupOrder();
// s < L.
bool IsReducedScalar(const Bytes32& s);
// A 64-byte little-endian integer modulo L.
Bytes32 ReduceScalar(const Bytes64& wide);

}  // namespace zul::identity::ed25519

#endif  // ZUL_IDENTITY_ED25519_H_
