/*
 * Edwards25519 group arithmetic on top of the field layer: point decoding and encoding, addition,
 * variable-time scalar multiplication, and the checks a verifier needs on points and scalars. The
 * curve constants, the base point and a table of its odd multiples are built once, on the first
 * call to K(), and are only read after that. Each addition or doubling yields Completed
 * coordinates. These become Projective when only a doubling follows, and a full Point when an
 * addition follows or the result is returned. Multiplication recodes each scalar with Wnaf, then
 * walks its digits from the top, doubling once per digit and adding or subtracting a table entry
 * at each non-zero digit.
 */
#include "identity/ed25519.h"

#include <cstring>

namespace zul::identity::ed25519 {
namespace {

using field::Fe;

// Intermediate forms of the HWCD formulas for a = -1.
// Completed: x = E/G, y = H/F (the result of an addition or a doubling).
struct Completed {
  // With x = E/G and y = H/F, ToProjective and ToPoint turn these into coordinates with three or
  // four multiplications.
  Fe E, F, G, H;
};
// Projective: x = X/Z, y = Y/Z (enough to double again).
struct Projective {
  Fe X, Y, Z;
};
// Cached addend: (Y + X, Y - X, Z, 2dT).
struct Cached {
  // Keeping Y + X and Y - X apart lets AddCached add -Q by swapping the two, and T2d saves one
  // multiplication by 2d per addition.
  Fe YplusX, YminusX, Z, T2d;
};
// Affine addend with Z = 1: (y + x, y - x, 2dxy).
struct Affine {
  // Z = 1 is implied, so AddAffine doubles p.Z instead of multiplying it by the addend's Z.
  Fe YplusX, YminusX, XY2d;
};

// A window of w bits yields odd digits below 2^(w-1) in magnitude, so 2^(w-2) odd multiples cover
// them. For w = 8 that is 1, 3, ..., 127 in 64 entries, and for w = 5 it is 1, 3, ..., 15 in 8.
// The entry for digit n sits at index |n| / 2, so 127 is at 63.
constexpr int kBaseWindow = 8;                          // odd multiples up to 127B
constexpr int kBaseTableSize = 1 << (kBaseWindow - 2);  // 64
constexpr int kPointWindow = 5;                         // odd multiples up to 15P
constexpr int kPointTableSize = 1 << (kPointWindow - 2);

// Reached only through K(): d2 = 2d feeds the cached and affine addends, and sqrtm1 finishes
// square roots in Decode.
struct Constants {
  Fe d, d2, sqrtm1;
  Point base;
  Affine base_table[kBaseTableSize];
};

constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// L - 1, so that InPrimeOrderSubgroup can add P once more and obtain [L]P.
Bytes32 OrderMinusOne() {
  Bytes32 s = kOrder;
  s[0] -= 1;  // the low byte of L is 0xed, so no borrow
  return s;
}

// base^e for a little-endian exponent; start-up only.
Fe Pow(const Fe& base, const Bytes32& e) {
  // Square-and-multiply from bit 255 down. Starting at r = 1 makes the leading squarings harmless,
  // and all 256 bits are read whatever the exponent.
  Fe r = field::One();
  for (int i = 255; i >= 0; --i) {
    r = field::Square(r);
    if ((e[i / 8] >> (i % 8)) & 1) r = field::Mul(r, base);
  }
  return r;
}

Projective ToProjective(const Completed& c) {
  // X = EF, Y = GH and Z = FG give X/Z = E/G and Y/Z = H/F. T is skipped because a doubling never
  // reads it.
  return Projective{field::Mul(c.E, c.F), field::Mul(c.G, c.H), field::Mul(c.F, c.G)};
}

Point ToPoint(const Completed& c) {
  // T = EH, since XY/Z = EF·GH/FG. This fourth multiplication is paid only where an addition or
  // the caller needs T.
  return Point{field::Mul(c.E, c.F), field::Mul(c.G, c.H), field::Mul(c.F, c.G), field::Mul(c.E, c.H)};
}

// Reads only X, Y and Z, so the loops can keep their accumulator in Projective form between
// digits.
Completed Double(const Projective& p) {
  const Fe a = field::Square(p.X);
  const Fe b = field::Square(p.Y);
  const Fe zz = field::Square(p.Z);
  const Fe c = field::Add(zz, zz);
  const Fe h = field::Add(a, b);
  const Fe g = field::Sub(a, b);
  return Completed{field::Sub(h, field::Square(field::Add(p.X, p.Y))), field::Add(c, g), g, h};
}

// Adds q, or -q when subtract is set. Negating q swaps its Y + X and Y - X and flips the sign of
// its T2d term, which swaps the roles of d + c and d - c.
Completed AddCached(const Point& p, const Cached& q, bool subtract) {
  const Fe a = field::Mul(field::Sub(p.Y, p.X), subtract ? q.YplusX : q.YminusX);
  const Fe b = field::Mul(field::Add(p.Y, p.X), subtract ? q.YminusX : q.YplusX);
  const Fe c = field::Mul(p.T, q.T2d);
  const Fe zz = field::Mul(p.Z, q.Z);
  const Fe d = field::Add(zz, zz);
  const Fe f = subtract ? field::Add(d, c) : field::Sub(d, c);
  const Fe g = subtract ? field::Sub(d, c) : field::Add(d, c);
  return Completed{field::Sub(b, a), f, g, field::Add(b, a)};
}

// Same as AddCached for an addend with Z = 1, so 2·p.Z replaces 2·p.Z·q.Z and one multiplication
// is saved.
Completed AddAffine(const Point& p, const Affine& q, bool subtract) {
  const Fe a = field::Mul(field::Sub(p.Y, p.X), subtract ? q.YplusX : q.YminusX);
  const Fe b = field::Mul(field::Add(p.Y, p.X), subtract ? q.YminusX : q.YplusX);
  const Fe c = field::Mul(p.T, q.XY2d);
  const Fe d = field::Add(p.Z, p.Z);
  const Fe f = subtract ? field::Add(d, c) : field::Sub(d, c);
  const Fe g = subtract ? field::Sub(d, c) : field::Add(d, c);
  return Completed{field::Sub(b, a), f, g, field::Add(b, a)};
}

Cached ToCached(const Point& p, const Fe& d2) {
  return Cached{field::Add(p.Y, p.X), field::Sub(p.Y, p.X), p.Z, field::Mul(p.T, d2)};
}

// Costs a field inversion per point. MakeConstants pays it once for each base-table entry, so
// later lookups need only AddAffine.
Affine ToAffine(const Point& p, const Fe& d2) {
  const Fe zinv = field::Invert(p.Z);
  const Fe x = field::Mul(p.X, zinv);
  const Fe y = field::Mul(p.Y, zinv);
  return Affine{field::Add(y, x), field::Sub(y, x), field::Mul(field::Mul(x, y), d2)};
}

// Solves -x^2 + y^2 = 1 + d x^2 y^2 for x, where x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1.
// FromBytes ignores bit 255, which here carries the sign of x.
std::optional<Point> Decode(const Bytes32& s, const Fe& d, const Fe& sqrtm1) {
  const Fe y = field::FromBytes(s.data());
  const Fe yy = field::Square(y);
  const Fe u = field::Sub(yy, field::One());
  const Fe v = field::Add(field::Mul(yy, d), field::One());
  // x = u v^3 (u v^7)^((p - 5) / 8), a square root of u/v when one exists.
  const Fe v3 = field::Mul(field::Square(v), v);
  const Fe uv7 = field::Mul(field::Mul(field::Square(v3), v), u);
  Fe x = field::Mul(field::Mul(field::Pow22523(uv7), v3), u);
  const Fe vxx = field::Mul(field::Square(x), v);
  // The candidate squares to u/v, to -u/v, or to neither. In the second case multiplying by
  // sqrt(-1) corrects it; in the third no x exists for this y.
  if (!field::Equal(vxx, u)) {
    if (!field::Equal(vxx, field::Neg(u))) return std::nullopt;
    x = field::Mul(x, sqrtm1);
  }
  const bool sign = (s[31] >> 7) != 0;
  // x = 0 has no negative form, so a set sign bit names no point.
  if (field::IsZero(x) && sign) return std::nullopt;
  // Picks the root whose low bit matches the sign bit; with Z = 1, T is simply xy.
  if (field::IsNegative(x) != sign) x = field::Neg(x);
  return Point{x, y, field::One(), field::Mul(x, y)};
}

// Runs once, from K(). The table is filled by adding 2B repeatedly, so after i steps cur = (2i +
// 1)B and entry i holds that odd multiple.
Constants MakeConstants() {
  Constants k;
  k.d = field::Mul(field::Neg(field::FromInt(121665)), field::Invert(field::FromInt(121666)));
  k.d2 = field::Add(k.d, k.d);
  // 2 is not a square modulo p, so 2^((p - 1) / 4) squares to -1.
  Bytes32 e;
  e.fill(0xff);
  e[0] = 0xfb;
  e[31] = 0x1f;  // (p - 1) / 4 = 2^253 - 5
  k.sqrtm1 = Pow(field::FromInt(2), e);
  Bytes32 b;
  b.fill(0x66);
  b[0] = 0x58;  // y = 4/5, x even
  // The optional is read without a check, so this fixed encoding must decode.
  k.base = *Decode(b, k.d, k.sqrtm1);
  const Cached twice = ToCached(ToPoint(Double(Projective{k.base.X, k.base.Y, k.base.Z})), k.d2);
  Point cur = k.base;
  for (int i = 0; i < kBaseTableSize; ++i) {
    k.base_table[i] = ToAffine(cur, k.d2);
    cur = ToPoint(AddCached(cur, twice, false));
  }
  return k;
}

// A function-local static: it is built on the first call, concurrent first calls wait for that one
// initialization, and it is shared read-only afterwards.
const Constants& K() {
  static const Constants k = MakeConstants();
  return k;
}

// Width-w non-adjacent form: digits odd and below 2^(w-1) in magnitude,
// any two non-zero digits at least w apart. Returns the digit count.
int Wnaf(const Bytes32& s, int w, int8_t out[257]) {
  // Five limbs, because adding back a negative digit can carry past bit 255. The recoding may then
  // need a 257th digit, and out is zeroed so that positions past len read as 0.
  uint64_t k[5] = {0, 0, 0, 0, 0};
  std::memcpy(k, s.data(), 32);
  std::memset(out, 0, 257);
  const uint64_t mask = (uint64_t{1} << w) - 1;
  const int64_t half = int64_t{1} << (w - 1);
  int len = 0;
  for (int i = 0; (k[0] | k[1] | k[2] | k[3] | k[4]) != 0; ++i) {
    // An odd remainder emits a digit and clears the low w bits. For w = 5 with low bits 23, the
    // digit is 23 - 32 = -9, and adding 9 turns 23 into 32, so at least w - 1 zero digits follow.
    if (k[0] & 1) {
      int64_t digit = static_cast<int64_t>(k[0] & mask);
      if (digit >= half) digit -= int64_t{1} << w;
      out[i] = static_cast<int8_t>(digit);
      if (digit > 0) {
        k[0] -= static_cast<uint64_t>(digit);  // the low bits equal digit: no borrow
      } else {
        uint64_t carry = static_cast<uint64_t>(-digit);
        for (int j = 0; j < 5 && carry != 0; ++j) {
          k[j] += carry;
          carry = k[j] < carry ? 1 : 0;
        }
      }
    }
    // Shifts the 320-bit value right by one bit per digit position.
    for (int j = 0; j < 4; ++j) k[j] = (k[j] >> 1) | (k[j + 1] << 63);
    k[4] >>= 1;
    len = i + 1;
  }
  return len;
}

// Odd multiples P, 3P, ..., 15P.
void PointTable(const Point& p, const Fe& d2, Cached table[kPointTableSize]) {
  const Cached twice = ToCached(ToPoint(Double(Projective{p.X, p.Y, p.Z})), d2);
  Point cur = p;
  table[0] = ToCached(cur, d2);
  for (int i = 1; i < kPointTableSize; ++i) {
    cur = ToPoint(AddCached(cur, twice, false));
    table[i] = ToCached(cur, d2);
  }
}

}  // namespace

Point Identity() { return Point{field::Zero(), field::One(), field::One(), field::Zero()}; }

const Point& Base() { return K().base; }

std::optional<Point> DecodePoint(const Bytes32& encoding) { return Decode(encoding, K().d, K().sqrtm1); }

// Divides out Z once, then writes y canonically with the low bit of x in bit 255, the bit
// FromBytes ignores on the way back.
Bytes32 EncodePoint(const Point& p) {
  const Fe zinv = field::Invert(p.Z);
  Bytes32 out;
  field::ToBytes(field::Mul(p.Y, zinv), out.data());
  if (field::IsNegative(field::Mul(p.X, zinv))) out[31] |= 0x80;
  return out;
}

// Converts q to cached form on every call, whereas the multiplication loops build their tables
// once.
Point Add(const Point& p, const Point& q) { return ToPoint(AddCached(p, ToCached(q, K().d2), false)); }

// -(x, y) = (-x, y), and T = XY/Z changes sign along with X.
Point Negate(const Point& p) { return Point{field::Neg(p.X), p.Y, p.Z, field::Neg(p.T)}; }

// Each digit from the top turns acc into 2·acc + naf[i]·P. For s = 0, Wnaf yields no digits and
// the identity is returned.
Point ScalarMult(const Bytes32& s, const Point& p) {
  const Constants& k = K();
  int8_t naf[257];
  const int len = Wnaf(s, kPointWindow, naf);
  Cached table[kPointTableSize];
  PointTable(p, k.d2, table);
  Point r = Identity();
  Projective acc{r.X, r.Y, r.Z};
  for (int i = len - 1; i >= 0; --i) {
    Completed t = Double(acc);
    if (naf[i] != 0) t = AddCached(ToPoint(t), table[(naf[i] < 0 ? -naf[i] : naf[i]) / 2], naf[i] < 0);
    // Only the last step pays for T via ToPoint; the others need just a doubling next.
    if (i == 0) return ToPoint(t);
    acc = ToProjective(t);
  }
  return r;
}

// One shared doubling chain serves both scalars: a uses the 8-bit window with the precomputed
// affine base table, and b the 5-bit window with a table of P built per call. Both digit arrays
// are zeroed, so the shorter one reads 0 above its length.
Point DoubleScalarMultBase(const Bytes32& a, const Bytes32& b, const Point& p) {
  const Constants& k = K();
  int8_t anaf[257];
  int8_t bnaf[257];
  const int alen = Wnaf(a, kBaseWindow, anaf);
  const int blen = Wnaf(b, kPointWindow, bnaf);
  Cached table[kPointTableSize];
  PointTable(p, k.d2, table);
  Point r = Identity();
  Projective acc{r.X, r.Y, r.Z};
  for (int i = (alen > blen ? alen : blen) - 1; i >= 0; --i) {
    Completed t = Double(acc);
    if (anaf[i] != 0) {
      t = AddAffine(ToPoint(t), k.base_table[(anaf[i] < 0 ? -anaf[i] : anaf[i]) / 2], anaf[i] < 0);
    }
    if (bnaf[i] != 0) {
      t = AddCached(ToPoint(t), table[(bnaf[i] < 0 ? -bnaf[i] : bnaf[i]) / 2], bnaf[i] < 0);
    }
    if (i == 0) return ToPoint(t);
    acc = ToProjective(t);
  }
  return r;
}

// Cross-multiplied so no inversion is needed. It tests X1/Z1 = X2/Z2 and Y1/Z1 = Y2/Z2 whatever
// scaling each point carries.
bool Equal(const Point& p, const Point& q) {
  return field::Equal(field::Mul(p.X, q.Z), field::Mul(q.X, p.Z)) &&
         field::Equal(field::Mul(p.Y, q.Z), field::Mul(q.Y, p.Z));
}

// Moving [k]A to the left side lets a single DoubleScalarMultBase call compute [s]B + [k](-A).
// Neither s nor k is reduced here.
bool VerifyEquation(const Point& a, const Point& r, const Bytes32& s, const Bytes32& k) {
  return Equal(DoubleScalarMultBase(s, k, Negate(a)), r);
}

// The identity (0, 1) in projective form: X = 0 and Y = Z.
bool IsIdentity(const Point& p) { return field::IsZero(p.X) && field::Equal(p.Y, p.Z); }

// [L]P is the identity exactly when the order of P divides the prime L, so P is the identity or of
// order L.
bool InPrimeOrderSubgroup(const Point& p) {
  static const Bytes32 kOrderMinusOne = OrderMinusOne();
  return IsIdentity(Add(ScalarMult(kOrderMinusOne, p), p));
}

const Bytes32& GroupOrder() { return kOrder; }

// Compares from the most significant byte, and the first difference decides; s = L itself counts
// as not reduced.
bool IsReducedScalar(const Bytes32& s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;  // equal to L
}

Bytes32 ReduceScalar(const Bytes64& wide) {
  // L = 2^252 + c. Feeding 32 bits at a time keeps r * 2^32 + limb below
  // 2^285, and such an x reduces as (x mod 2^252) - floor(x / 2^252) * c,
  // plus L once when that is negative.
  constexpr uint64_t c0 = 0x5812631a5cf5d3edULL, c1 = 0x14def9dea2f79cd6ULL;
  uint64_t l[4];
  std::memcpy(l, kOrder.data(), 32);
  uint64_t r[4] = {0, 0, 0, 0};
  // Horner's rule over sixteen 32-bit limbs, most significant first. Each step shifts r by 32
  // bits, appends the limb and reduces, keeping r below L.
  for (int i = 15; i >= 0; --i) {
    uint32_t limb;
    std::memcpy(&limb, wide.data() + 4 * i, 4);
    // The value r·2^32 + limb, split into five 64-bit words.
    const uint64_t x0 = (r[0] << 32) | limb, x1 = (r[1] << 32) | (r[0] >> 32),
                   x2 = (r[2] << 32) | (r[1] >> 32), x3 = (r[3] << 32) | (r[2] >> 32), x4 = r[3] >> 32;
    // q = floor(x / 2^252): bits 252 to 255 come from the top of x3, the rest from x4.
    const uint64_t q = (x3 >> 60) | (x4 << 4);
    const field::u128 t0 = static_cast<field::u128>(q) * c0;
    const field::u128 t1 = static_cast<field::u128>(q) * c1 + static_cast<uint64_t>(t0 >> 64);
    // q fits in 64 bits and c in 128, so q·c fits in three words and the fourth is zero.
    const uint64_t qc[4] = {static_cast<uint64_t>(t0), static_cast<uint64_t>(t1),
                            static_cast<uint64_t>(t1 >> 64), 0};
    // x mod 2^252: x3 keeps only its low 60 bits.
    const uint64_t lo[4] = {x0, x1, x2, x3 & ((uint64_t{1} << 60) - 1)};
    uint64_t borrow = 0;
    for (int j = 0; j < 4; ++j) {
      // The 128-bit difference wraps on underflow, so a non-zero high half marks a borrow.
      const field::u128 d = static_cast<field::u128>(lo[j]) - qc[j] - borrow;
      r[j] = static_cast<uint64_t>(d);
      borrow = static_cast<uint64_t>(d >> 64) != 0 ? 1 : 0;
    }
    // A final borrow means the difference went negative. Adding L once brings it back, and
    // dropping the top carry cancels the earlier 2^256 wrap.
    if (borrow != 0) {
      uint64_t carry = 0;
      for (int j = 0; j < 4; ++j) {
        const field::u128 s = static_cast<field::u128>(r[j]) + l[j] + carry;
        r[j] = static_cast<uint64_t>(s);
        carry = static_cast<uint64_t>(s >> 64);
      }
    }
  }
  Bytes32 out;
  // Relies on the little-endian layout asserted by the field header.
  std::memcpy(out.data(), r, 32);
  return out;
}

}  // namespace zul::identity::ed25519
