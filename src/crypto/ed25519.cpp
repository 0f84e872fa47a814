// Ed25519 signature verification as RFC 8032 defines it (sections 5.1.3, 5.1.4 and 5.1.7), in
// its strict form, deciding every signature as libsodium 1.0.18's crypto_sign_verify_detached
// does (the differential fuzz target holds the two together):
//
// - S must be below the group order L: a signature whose S is S + L would otherwise verify too.
// - The encodings of R and of the key must be canonical (y below p), and the key must be a point
//   of the curve.
// - R and the key must not be points of small order (order 1, 2, 4 or 8), whose y is 0, 1, -1 or
//   one of the two y of the order-8 points: a key of small order makes [k]A vanish or repeat
//   with a period of at most 8, so that one signature would verify for many messages.
// - The check is the cofactorless equation [S]B = R + [k]A of section 5.1.7, decided by
//   encoding [S]B - [k]A and comparing it with R byte for byte. A key with a small-order part
//   (mixed order) is not refused; then the equation holds only where the small-order parts agree
//   exactly, where the cofactored equation [8][S]B = [8]R + [8][k]A would also take others.
//   libsodium decides so, and so do we.
//
// Everything is public, so nothing here needs constant time: the scalar multiplication branches
// on the scalars' bits and the field code on its values.
//
// Stack: under 3.5 KiB on the deepest path (the decoding of the key through the square root's
// chain of powers: 3.3 KiB for a 32-bit target unoptimised, 2.6 KiB at -O2, as -fstack-usage
// counts it); no allocation and nothing at namespace scope but constants.
#include "crypto/ed25519.h"

#include <string.h>

#include "crypto/sha512.h"

namespace qelm {
namespace crypto {
namespace {

// ---- The field: integers modulo p = 2^255 - 19 ------------------------------------------------

// Ten signed limbs of alternately 26 and 25 bits (radix 2^25.5): limb i weighs 2^ceil(25.5 i).
// Every element the functions below return is carried, each limb below 2^26 in magnitude, so
// that a product's limb, ten terms of at most 2 * 19 * 2^52, fits a signed 64-bit number.
struct Fe {
  int32_t v[10];
};

inline unsigned LimbBits(unsigned i) {
  return (i & 1) != 0 ? 25 : 26;
}

// Carries t into the limbs' ranges; the value is unchanged mod p, since 2^255 = 19 (mod p). The
// right shift of a negative number rounds down on every compiler of the device and the host (C++20
// defines it so), which is what a carry needs; the left shift is written as a product, which
// is defined for negative numbers at every level.
Fe Carry(int64_t t[10]) {
  for (unsigned i = 0; i < 10; ++i) {
    const unsigned bits = LimbBits(i);
    const int64_t c = t[i] >> bits;
    t[i] -= c * (static_cast<int64_t>(1) << bits);
    if (i < 9) {
      t[i + 1] += c;
    } else {
      t[0] += 19 * c;
    }
  }
  const int64_t c = t[0] >> 26;
  t[0] -= c * (static_cast<int64_t>(1) << 26);
  t[1] += c;
  Fe r;
  for (unsigned i = 0; i < 10; ++i) r.v[i] = static_cast<int32_t>(t[i]);
  return r;
}

Fe FeConstant(int32_t small) {
  Fe r;
  memset(&r, 0, sizeof r);
  r.v[0] = small;
  return r;
}

Fe Add(const Fe& a, const Fe& b) {
  int64_t t[10];
  for (unsigned i = 0; i < 10; ++i) t[i] = static_cast<int64_t>(a.v[i]) + b.v[i];
  return Carry(t);
}

Fe Sub(const Fe& a, const Fe& b) {
  int64_t t[10];
  for (unsigned i = 0; i < 10; ++i) t[i] = static_cast<int64_t>(a.v[i]) - b.v[i];
  return Carry(t);
}

Fe Neg(const Fe& a) {
  return Sub(FeConstant(0), a);
}

// Schoolbook product. Limb i times limb j lands in limb i + j; where both are odd, each sits
// half a bit below its weight, so the product counts twice; past limb 9 it wraps around times
// 19.
Fe Mul(const Fe& a, const Fe& b) {
  int64_t t[10] = {0};
  for (unsigned i = 0; i < 10; ++i) {
    for (unsigned j = 0; j < 10; ++j) {
      int64_t p = static_cast<int64_t>(a.v[i]) * b.v[j];
      if ((i & j & 1) != 0) p *= 2;
      if (i + j < 10) {
        t[i + j] += p;
      } else {
        t[i + j - 10] += 19 * p;
      }
    }
  }
  return Carry(t);
}

Fe Square(const Fe& a) {
  return Mul(a, a);
}

// a^(2^n): n squarings.
Fe SquareTimes(Fe a, unsigned n) {
  for (; n != 0; --n) a = Square(a);
  return a;
}

// The 255 bits of s (bit 255 left out: it is the sign of x in a point's encoding).
Fe FromBytes(const uint8_t s[32]) {
  Fe r;
  uint64_t bits = 0;
  unsigned held = 0;
  unsigned next = 0;
  for (unsigned i = 0; i < 10; ++i) {
    const unsigned want = LimbBits(i);
    while (held < want) {
      const uint8_t byte = next == 31 ? static_cast<uint8_t>(s[31] & 0x7F) : s[next];
      bits |= static_cast<uint64_t>(byte) << held;
      held += 8;
      ++next;
    }
    r.v[i] = static_cast<int32_t>(bits & ((static_cast<uint64_t>(1) << want) - 1));
    bits >>= want;
    held -= want;
  }
  return r;
}

// The one representative below p, in 32 bytes, bit 255 clear.
void ToBytes(uint8_t s[32], const Fe& f) {
  int64_t t[10];
  for (unsigned i = 0; i < 10; ++i) t[i] = f.v[i];
  // Three passes bring every limb into [0, 2^bits): a carry out of the top in the third pass
  // needs a carry through every limb, which leaves limb 0 far from its ends. The value is then
  // in [0, 2^255), which is at most p + 18.
  for (unsigned pass = 0; pass < 3; ++pass) {
    for (unsigned i = 0; i < 10; ++i) {
      const unsigned bits = LimbBits(i);
      const int64_t c = t[i] >> bits;
      t[i] -= c * (static_cast<int64_t>(1) << bits);
      if (i < 9) {
        t[i + 1] += c;
      } else {
        t[0] += 19 * c;
      }
    }
  }
  // At least p: limbs 1 to 9 all ones and limb 0 at least 2^26 - 19. Less p is then limb 0 alone.
  bool atLeastP = t[0] >= (1 << 26) - 19;
  for (unsigned i = 1; i < 10 && atLeastP; ++i) {
    atLeastP = t[i] == (static_cast<int64_t>(1) << LimbBits(i)) - 1;
  }
  if (atLeastP) {
    t[0] -= (1 << 26) - 19;
    for (unsigned i = 1; i < 10; ++i) t[i] = 0;
  }
  uint64_t bits = 0;
  unsigned held = 0;
  unsigned out = 0;
  for (unsigned i = 0; i < 10; ++i) {
    bits |= static_cast<uint64_t>(t[i]) << held;
    held += LimbBits(i);
    for (; held >= 8; held -= 8, bits >>= 8) s[out++] = static_cast<uint8_t>(bits);
  }
  s[out] = static_cast<uint8_t>(bits);  // the last 7 bits
}

bool Equal(const Fe& a, const Fe& b) {
  uint8_t x[32];
  uint8_t y[32];
  ToBytes(x, a);
  ToBytes(y, b);
  return memcmp(x, y, 32) == 0;
}

bool IsZero(const Fe& a) {
  return Equal(a, FeConstant(0));
}

// "Negative" as the encoding counts it: the least significant bit of the representative.
bool IsNegative(const Fe& a) {
  uint8_t x[32];
  ToBytes(x, a);
  return (x[0] & 1) != 0;
}

// z^(2^250 - 1), the common part of the two exponentiations below, by the usual chain of
// squarings: each step doubles the run of one bits of the exponent.
Fe PowTwo250MinusOne(const Fe& z, Fe& z11) {
  const Fe z2 = Square(z);
  const Fe z9 = Mul(SquareTimes(z2, 2), z);
  z11 = Mul(z9, z2);
  const Fe z5 = Mul(Square(z11), z9);  // z^(2^5 - 1)
  const Fe z10 = Mul(SquareTimes(z5, 5), z5);
  const Fe z20 = Mul(SquareTimes(z10, 10), z10);
  const Fe z40 = Mul(SquareTimes(z20, 20), z20);
  const Fe z50 = Mul(SquareTimes(z40, 10), z10);
  const Fe z100 = Mul(SquareTimes(z50, 50), z50);
  const Fe z200 = Mul(SquareTimes(z100, 100), z100);
  return Mul(SquareTimes(z200, 50), z50);
}

// 1 / z = z^(p - 2) = z^(2^255 - 21).
Fe Invert(const Fe& z) {
  Fe z11;
  const Fe t = PowTwo250MinusOne(z, z11);
  return Mul(SquareTimes(t, 5), z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3), the exponent of the square root in the point decoding.
Fe PowP58(const Fe& z) {
  Fe z11;
  const Fe t = PowTwo250MinusOne(z, z11);
  return Mul(SquareTimes(t, 2), z);
}

// ---- Constants, little-endian -------------------------------------------------------------

// d = -121665 / 121666, of the curve -x^2 + y^2 = 1 + d x^2 y^2.
const uint8_t kD[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41,
                        0x41, 0x4d, 0x0a, 0x70, 0x00, 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40,
                        0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
// A square root of -1, 2^((p - 1) / 4).
const uint8_t kSqrtMinusOne[32] = {0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f,
                                   0xad, 0x06, 0x18, 0x43, 0x2f, 0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00,
                                   0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// The base point B: y = 4/5, x the even root.
const uint8_t kBaseX[32] = {0x1a, 0xd5, 0x25, 0x8f, 0x60, 0x2d, 0x56, 0xc9, 0xb2, 0xa7, 0x25,
                            0x95, 0x60, 0xc7, 0x2c, 0x69, 0x5c, 0xdc, 0xd6, 0xfd, 0x31, 0xe2,
                            0xa4, 0xc0, 0xfe, 0x53, 0x6e, 0xcd, 0xd3, 0x36, 0x69, 0x21};
const uint8_t kBaseY[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                            0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                            0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
// The y of an order-8 point; the other three have y or -y.
const uint8_t kOrder8Y[32] = {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
                              0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
                              0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05};
// The order of B, L = 2^252 + 27742317777372353535851937790883648493.
const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// ---- The curve's points ---------------------------------------------------------------------

// Extended coordinates: x = X / Z, y = Y / Z, x y = T / Z.
struct Point {
  Fe x, y, z, t;
};

Point Identity() {
  Point p;
  p.x = FeConstant(0);
  p.y = FeConstant(1);
  p.z = FeConstant(1);
  p.t = FeConstant(0);
  return p;
}

Point Negate(const Point& p) {
  Point r = p;
  r.x = Neg(p.x);
  r.t = Neg(p.t);
  return r;
}

// The sum, by the formulas for a = -1, which hold for any two points, equal ones included.
Point PointAdd(const Point& p, const Point& q, const Fe& twoD) {
  const Fe a = Mul(Sub(p.y, p.x), Sub(q.y, q.x));
  const Fe b = Mul(Add(p.y, p.x), Add(q.y, q.x));
  const Fe c = Mul(Mul(p.t, twoD), q.t);
  const Fe d = Mul(Add(p.z, p.z), q.z);
  const Fe e = Sub(b, a);
  const Fe f = Sub(d, c);
  const Fe g = Add(d, c);
  const Fe h = Add(b, a);
  Point r;
  r.x = Mul(e, f);
  r.y = Mul(g, h);
  r.t = Mul(e, h);
  r.z = Mul(f, g);
  return r;
}

Point PointDouble(const Point& p) {
  const Fe a = Square(p.x);
  const Fe b = Square(p.y);
  const Fe zz = Square(p.z);
  const Fe c = Add(zz, zz);
  const Fe h = Add(a, b);
  const Fe e = Sub(h, Square(Add(p.x, p.y)));
  const Fe g = Sub(a, b);
  const Fe f = Add(c, g);
  Point r;
  r.x = Mul(e, f);
  r.y = Mul(g, h);
  r.t = Mul(e, h);
  r.z = Mul(f, g);
  return r;
}

// y (bit 255 left out) below p. y at least p needs bits 0 to 254 at least 2^255 - 19: bytes 1 to
// 30 all ones, byte 31 all ones below its top bit, byte 0 at least 0xed.
bool IsCanonicalY(const uint8_t s[32]) {
  if ((s[31] & 0x7F) != 0x7F || s[0] < 0xED) return true;
  for (unsigned i = 1; i < 31; ++i) {
    if (s[i] != 0xFF) return true;
  }
  return false;
}

// Whether a canonical encoding is that of a point of small order: y is 0 (order 4), 1 (the
// identity), -1 (order 2) or the y of an order-8 point, whatever the sign bit says.
bool HasSmallOrder(const uint8_t s[32]) {
  const Fe y = FromBytes(s);
  const Fe order8 = FromBytes(kOrder8Y);
  return IsZero(y) || Equal(y, FeConstant(1)) || Equal(y, FeConstant(-1)) || Equal(y, order8) ||
         Equal(y, Neg(order8));
}

// The point of a canonical encoding; false when it is none (x^2 has no root, or x is 0 and the
// sign bit says it is negative).
bool Decode(Point& out, const uint8_t s[32], const Fe& d) {
  const Fe y = FromBytes(s);
  const Fe yy = Square(y);
  const Fe u = Sub(yy, FeConstant(1));  // x^2 = u / v
  const Fe v = Add(Mul(d, yy), FeConstant(1));
  const Fe v3 = Mul(Square(v), v);
  const Fe v7 = Mul(Square(v3), v);
  // The candidate root (u / v)^((p + 3) / 8), as u v^3 (u v^7)^((p - 5) / 8) without a division.
  Fe x = Mul(Mul(u, v3), PowP58(Mul(u, v7)));
  const Fe vxx = Mul(v, Square(x));
  if (!Equal(vxx, u)) {
    if (!Equal(vxx, Neg(u))) return false;
    x = Mul(x, FromBytes(kSqrtMinusOne));
  }
  const bool negative = (s[31] >> 7) != 0;
  if (negative && IsZero(x)) return false;
  if (IsNegative(x) != negative) x = Neg(x);
  out.x = x;
  out.y = y;
  out.z = FeConstant(1);
  out.t = Mul(x, y);
  return true;
}

void Encode(uint8_t s[32], const Point& p) {
  const Fe zInverse = Invert(p.z);
  const Fe x = Mul(p.x, zInverse);
  ToBytes(s, Mul(p.y, zInverse));
  if (IsNegative(x)) s[31] |= 0x80;
}

// ---- Scalars: integers modulo L ---------------------------------------------------------------

bool IsBelowOrder(const uint8_t s[32]) {
  for (unsigned i = 32; i-- != 0;) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;  // equal to L
}

// The 512-bit hash modulo L, bit by bit from the top (r = 2 r + bit, less L when it reaches L):
// slow as arithmetic goes, but a few thousand word operations against the curve's millions.
void ReduceModOrder(uint8_t out[32], const uint8_t h[64]) {
  uint32_t order[8];
  uint32_t r[8] = {0};
  for (size_t i = 0; i < 8; ++i) {
    order[i] = static_cast<uint32_t>(kOrder[4 * i]) |
               static_cast<uint32_t>(kOrder[4 * i + 1]) << 8 |
               static_cast<uint32_t>(kOrder[4 * i + 2]) << 16 |
               static_cast<uint32_t>(kOrder[4 * i + 3]) << 24;
  }
  for (unsigned bit = 512; bit-- != 0;) {
    // r < L < 2^253, so 2 r + 1 fits the eight words.
    uint32_t in = (h[bit / 8] >> (bit % 8)) & 1u;
    for (unsigned i = 0; i < 8; ++i) {
      const uint32_t top = r[i] >> 31;
      r[i] = r[i] << 1 | in;
      in = top;
    }
    bool below = false;
    for (unsigned i = 8; i-- != 0;) {
      if (r[i] != order[i]) {
        below = r[i] < order[i];
        break;
      }
    }
    if (!below) {
      uint32_t borrow = 0;
      for (unsigned i = 0; i < 8; ++i) {
        const uint64_t diff = static_cast<uint64_t>(r[i]) - order[i] - borrow;
        r[i] = static_cast<uint32_t>(diff);
        borrow = static_cast<uint32_t>(diff >> 63);
      }
    }
  }
  for (unsigned i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(r[i / 4] >> (8 * (i % 4)));
}

inline unsigned Bit(const uint8_t s[32], unsigned i) {
  return (s[i / 8] >> (i % 8)) & 1u;
}

// [a]P + [b]Q, both scalars below L < 2^253, by one run of doublings over the bits of both
// (Straus): at each bit, P, Q or their sum is added.
Point DoubleScalarMult(const uint8_t a[32], const Point& p, const uint8_t b[32], const Point& q,
                       const Fe& twoD) {
  const Point sum = PointAdd(p, q, twoD);
  Point r = Identity();
  for (unsigned i = 253; i-- != 0;) {
    r = PointDouble(r);
    const unsigned which = Bit(a, i) | Bit(b, i) << 1;
    if (which == 1) {
      r = PointAdd(r, p, twoD);
    } else if (which == 2) {
      r = PointAdd(r, q, twoD);
    } else if (which == 3) {
      r = PointAdd(r, sum, twoD);
    }
  }
  return r;
}

}  // namespace

int Ed25519Verify(const uint8_t sig[64], const uint8_t* msg, size_t len, const uint8_t pub[32]) {
  const uint8_t* r = sig;
  const uint8_t* s = sig + 32;
  if (!IsBelowOrder(s)) return 0;
  if (!IsCanonicalY(r) || HasSmallOrder(r)) return 0;
  if (!IsCanonicalY(pub) || HasSmallOrder(pub)) return 0;
  const Fe d = FromBytes(kD);
  Point a;
  if (!Decode(a, pub, d)) return 0;

  // k = SHA-512(R || A || M) mod L.
  uint8_t digest[64];
  Sha512 hash;
  hash.Update(r, 32);
  hash.Update(pub, 32);
  hash.Update(msg, len);
  hash.Final(digest);
  uint8_t k[32];
  ReduceModOrder(k, digest);

  Point base;
  base.x = FromBytes(kBaseX);
  base.y = FromBytes(kBaseY);
  base.z = FeConstant(1);
  base.t = Mul(base.x, base.y);
  uint8_t check[32];
  Encode(check, DoubleScalarMult(s, base, k, Negate(a), Add(d, d)));
  return memcmp(check, r, 32) == 0 ? 1 : 0;
}

}  // namespace crypto
}  // namespace qelm
