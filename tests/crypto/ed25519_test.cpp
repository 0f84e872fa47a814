// Ed25519 verification: the test vectors of RFC 8032, the refusals of the strict form, and the
// small-order and mixed-order keys on which verifiers differ, each held against libsodium's
// crypto_sign_verify_detached, whose decisions ours must repeat exactly.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/ed25519.h"

namespace qelm::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> Fixed(const std::string& hex) {
  const Bytes b = FromHex(hex);
  std::array<std::uint8_t, N> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

int Ours(const Signature& sig, const Bytes& msg, const Key& pub) {
  return Ed25519Verify(sig.data(), msg.data(), msg.size(), pub.data());
}

int Sodium(const Signature& sig, const Bytes& msg, const Key& pub) {
  return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pub.data()) == 0 ? 1 : 0;
}

class Ed25519 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  // Ours and libsodium's decide alike, and as expected.
  static void Expect(int expected, const Signature& sig, const Bytes& msg, const Key& pub,
                     const std::string& what) {
    EXPECT_EQ(Sodium(sig, msg, pub), expected) << what << " (libsodium)";
    EXPECT_EQ(Ours(sig, msg, pub), expected) << what;
  }
};

struct Vector {
  const char* name;
  const char* pub;
  const char* msg;
  const char* sig;
};

// RFC 8032, section 7.1 (TEST 1, 2, 3 and SHA(abc)).
const Vector kRfcVectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46"
     "bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8"
     "c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "65"
     "94a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "b"
     "bd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "03"
     "03dca179c138ac17ad9bef1177331a704"},
};

TEST_F(Ed25519, RfcVectorsVerify) {
  for (const Vector& v : kRfcVectors) {
    Expect(1, Fixed<64>(v.sig), FromHex(v.msg), Fixed<32>(v.pub), v.name);
  }
}

// Any one bit changed anywhere, in the signature, the key or the message, refuses.
TEST_F(Ed25519, EveryFlippedBitRefuses) {
  for (const Vector& v : kRfcVectors) {
    const Signature sig = Fixed<64>(v.sig);
    const Bytes msg = FromHex(v.msg);
    const Key pub = Fixed<32>(v.pub);
    for (std::size_t bit = 0; bit < 8 * sig.size(); ++bit) {
      Signature s = sig;
      s[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_EQ(Ours(s, msg, pub), 0) << v.name << ": signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < 8 * pub.size(); ++bit) {
      Key k = pub;
      k[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_EQ(Ours(sig, msg, k), 0) << v.name << ": key bit " << bit;
    }
    for (std::size_t bit = 0; bit < 8 * msg.size(); ++bit) {
      Bytes m = msg;
      m[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_EQ(Ours(sig, m, pub), 0) << v.name << ": message bit " << bit;
    }
    Bytes longer = msg;
    longer.push_back(0);
    EXPECT_EQ(Ours(sig, longer, pub), 0) << v.name << ": a byte more";
  }
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
const char kOrderHex[] = "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

// S + L satisfies the equation as well as S does; only S < L is accepted, so that no one can make
// a second valid signature out of a first.
TEST_F(Ed25519, ScalarAtOrAboveTheOrderRefuses) {
  const Vector& v = kRfcVectors[0];
  const Signature sig = Fixed<64>(v.sig);
  const Bytes msg = FromHex(v.msg);
  const Key pub = Fixed<32>(v.pub);
  const Key order = Fixed<32>(kOrderHex);

  Signature plusOrder = sig;
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    plusOrder[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  Expect(0, plusOrder, msg, pub, "S + L");

  Signature atOrder = sig;
  std::copy(order.begin(), order.end(), atOrder.begin() + 32);
  Expect(0, atOrder, msg, pub, "S = L");
  Signature belowOrder = atOrder;
  belowOrder[32] -= 1;
  Expect(0, belowOrder, msg, pub, "S = L - 1, a wrong but canonical scalar");
  Signature allOnes = sig;
  std::fill(allOnes.begin() + 32, allOnes.end(), 0xFF);
  Expect(0, allOnes, msg, pub, "S = 2^256 - 1");
}

// An encoding of y + p for y below 19, with either sign bit.
Key NonCanonical(unsigned y, bool negative) {
  Key k;
  k.fill(0xFF);
  k[0] = static_cast<std::uint8_t>(0xED + y);
  k[31] = negative ? 0xFF : 0x7F;
  return k;
}

// Keys that no strict verifier takes: y at or above p (3 + p and 5 + p are points of the curve
// under a second name, 0 + p and 1 + p small-order ones), and a y with no x on the curve.
TEST_F(Ed25519, NonCanonicalOrOffCurveKeysRefuse) {
  const Vector& v = kRfcVectors[1];
  const Signature sig = Fixed<64>(v.sig);
  const Bytes msg = FromHex(v.msg);
  for (unsigned y = 0; y < 19; ++y) {
    for (const bool negative : {false, true}) {
      Expect(0, sig, msg, NonCanonical(y, negative), "key y = p + " + std::to_string(y));
    }
  }
  Key offCurve{};
  offCurve[0] = 2;  // y = 2: (y^2 - 1) / (d y^2 + 1) is no square
  Expect(0, sig, msg, offCurve, "key y = 2, off the curve");
  Key offCurveNegative = offCurve;
  offCurveNegative[31] = 0x80;
  Expect(0, sig, msg, offCurveNegative, "key y = 2, off the curve, sign bit set");
}

// An R at or above p can never equal the encoding the check computes; an R off the curve neither.
TEST_F(Ed25519, NonCanonicalOrOffCurveRRefuses) {
  const Vector& v = kRfcVectors[2];
  const Signature sig = Fixed<64>(v.sig);
  const Bytes msg = FromHex(v.msg);
  const Key pub = Fixed<32>(v.pub);
  for (unsigned y = 0; y < 19; ++y) {
    for (const bool negative : {false, true}) {
      Signature s = sig;
      const Key r = NonCanonical(y, negative);
      std::copy(r.begin(), r.end(), s.begin());
      Expect(0, s, msg, pub, "R y = p + " + std::to_string(y));
    }
  }
  Signature offCurve = sig;
  std::fill(offCurve.begin(), offCurve.begin() + 32, 0);
  offCurve[0] = 2;
  Expect(0, offCurve, msg, pub, "R y = 2, off the curve");
}

struct Scalar {
  std::array<std::uint8_t, 32> b;
};

Key Base(const Scalar& s) {
  Key out;
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(out.data(), s.b.data()), 0);
  return out;
}

Key PointAdd(const Key& p, const Key& q) {
  Key out;
  EXPECT_EQ(crypto_core_ed25519_add(out.data(), p.data(), q.data()), 0);
  return out;
}

// k = SHA-512(R || A || M) mod L, as the verifier computes it.
Scalar Challenge(const Key& r, const Key& pub, const Bytes& msg) {
  std::uint8_t digest[64];
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, r.data(), r.size());
  crypto_hash_sha512_update(&st, pub.data(), pub.size());
  crypto_hash_sha512_update(&st, msg.data(), msg.size());
  crypto_hash_sha512_final(&st, digest);
  Scalar k;
  crypto_core_ed25519_scalar_reduce(k.b.data(), digest);
  return k;
}

Signature Join(const Key& r, const Scalar& s) {
  Signature sig;
  std::copy(r.begin(), r.end(), sig.begin());
  std::copy(s.b.begin(), s.b.end(), sig.begin() + 32);
  return sig;
}

Scalar RandomScalar() {
  Scalar s;
  crypto_core_ed25519_scalar_random(s.b.data());
  return s;
}

const char kOrder8Hex[] = "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05";

// [j]T for j = 0..7, T the order-8 point above.
std::vector<Key> TorsionMultiples() {
  const Key torsion = Fixed<32>(kOrder8Hex);
  std::vector<Key> multiples;
  Key identity{};
  identity[0] = 1;
  multiples.push_back(identity);
  for (int j = 1; j < 8; ++j) multiples.push_back(PointAdd(multiples.back(), torsion));
  return multiples;
}

// The encodings of the eight points of small order (order 1, 2, 4 and 8) and of the identity with
// the sign bit set (x = 0 has no negative).
std::vector<Key> SmallOrderEncodings() {
  const Key order8 = Fixed<32>(kOrder8Hex);
  Key order8Other;  // -y of the above, p - y
  unsigned borrow = 0;
  const Key p = NonCanonical(0, false);
  for (std::size_t i = 0; i < 32; ++i) {
    const int diff = p[i] - order8[i] - static_cast<int>(borrow);
    order8Other[i] = static_cast<std::uint8_t>(diff);
    borrow = diff < 0 ? 1 : 0;
  }
  Key zero{};
  Key one{};
  one[0] = 1;
  Key minusOne = p;
  minusOne[0] -= 1;
  std::vector<Key> out;
  for (const Key& y : {zero, one, minusOne, order8, order8Other}) {
    out.push_back(y);
    Key negative = y;
    negative[31] |= 0x80;
    out.push_back(negative);
  }
  return out;
}

// With a key of small order, [k]A is the identity or cycles with a period of at most 8, so
// signatures of no one's making satisfy the equation: the identity as key and R with S = 0 for
// every message; any A of small order with R = [r]B and S = r whenever k is a multiple of 8.
// With a small-order part in the key, an R of small order does too. Both sides refuse every
// small-order key and R.
TEST_F(Ed25519, SmallOrderKeysAndRRefuse) {
  const Vector& v = kRfcVectors[0];
  const Signature valid = Fixed<64>(v.sig);
  const Key validKey = Fixed<32>(v.pub);
  const Bytes msg = FromHex("616263");
  const std::vector<Key> small = SmallOrderEncodings();
  for (std::size_t i = 0; i < small.size(); ++i) {
    const std::string name = "small-order encoding " + std::to_string(i);
    Signature trivial{};
    std::copy(small[i].begin(), small[i].end(), trivial.begin());  // R = A, S = 0
    Expect(0, trivial, msg, small[i], name + " as R and key, S = 0");
    for (const Key& r : small) {
      Signature s{};
      std::copy(r.begin(), r.end(), s.begin());
      Expect(0, s, msg, small[i], name + " as key");
    }
    Signature smallR = valid;
    std::copy(small[i].begin(), small[i].end(), smallR.begin());
    Expect(0, smallR, FromHex(v.msg), validKey, name + " as R of a real key");

    // [S]B - [k]A = [r]B = R once k = 0 (mod 8).
    for (int attempt = 0; attempt < 256; ++attempt) {
      const Scalar r = RandomScalar();
      const Key bigR = Base(r);
      if ((Challenge(bigR, small[i], msg).b[0] & 7u) != 0) continue;
      Expect(0, Join(bigR, r), msg, small[i], name + " as key, R = [S]B, k = 0 mod 8");
      break;
    }
  }

  // A' = [a]B + T: R = [j]T and S = k a satisfy the equation when -k = j (mod 8).
  const std::vector<Key> multiples = TorsionMultiples();
  const Scalar a = RandomScalar();
  int found = 0;
  for (int attempt = 0; attempt < 64 && found < 8; ++attempt) {
    const Bytes m{static_cast<std::uint8_t>(attempt)};
    const Key pub = PointAdd(Base(a), multiples[1]);
    for (unsigned j = 0; j < 8; ++j) {
      const Scalar k = Challenge(multiples[j], pub, m);
      if (((8 - (k.b[0] & 7u)) & 7u) != j) continue;
      Scalar s;
      crypto_core_ed25519_scalar_mul(s.b.data(), k.b.data(), a.b.data());
      Expect(0, Join(multiples[j], s), m, pub, "R = [" + std::to_string(j) + "]T, S = k a");
      ++found;
    }
  }
  EXPECT_GE(found, 8);
}

// A key with a small-order part: A' = [a]B + T, T of order 8. For R = [r]B - [j]T the signature
// S = r + k a satisfies [S]B = R + [k]A' exactly when k = j (mod 8); where k differs, only the
// cofactored equation (both sides times 8) holds. Both sides take the first and refuse the second:
// the mixed-order key itself is no reason to refuse.
TEST_F(Ed25519, MixedOrderKeysFollowTheCofactorlessEquation) {
  const std::vector<Key> multiples = TorsionMultiples();
  const Scalar a = RandomScalar();
  const Key pub = PointAdd(Base(a), multiples[1]);
  const Bytes msg = FromHex("6d697865642d6f72646572");

  int exact = 0;
  int cofactoredOnly = 0;
  for (int attempt = 0; attempt < 64 && (exact < 4 || cofactoredOnly < 4); ++attempt) {
    const Scalar r = RandomScalar();
    const Key rb = Base(r);
    for (unsigned j = 1; j < 8; ++j) {
      const Key bigR = PointAdd(rb, multiples[8 - j]);
      const Scalar k = Challenge(bigR, pub, msg);
      Scalar ka;
      Scalar s;
      crypto_core_ed25519_scalar_mul(ka.b.data(), k.b.data(), a.b.data());
      crypto_core_ed25519_scalar_add(s.b.data(), r.b.data(), ka.b.data());
      const bool holds = (k.b[0] & 7u) == j;
      Expect(holds ? 1 : 0, Join(bigR, s), msg, pub,
             "mixed-order key, R with torsion " + std::to_string(j) +
                 ", k mod 8 = " + std::to_string(k.b[0] & 7u));
      ++(holds ? exact : cofactoredOnly);
    }
  }
  EXPECT_GE(exact, 4);
  EXPECT_GE(cofactoredOnly, 4);
}

// Signatures libsodium makes verify, over messages across SHA-512's block boundaries.
TEST_F(Ed25519, LibsodiumSignaturesVerify) {
  Key pub;
  std::array<std::uint8_t, 64> secret;
  const std::array<std::uint8_t, 32> seed =
      Fixed<32>("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
  crypto_sign_seed_keypair(pub.data(), secret.data(), seed.data());
  for (const std::size_t len : {0u, 1u, 63u, 64u, 111u, 112u, 128u, 1000u, 100000u}) {
    Bytes msg(len);
    for (std::size_t i = 0; i < len; ++i) msg[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Signature sig;
    crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), secret.data());
    Expect(1, sig, msg, pub, "message of " + std::to_string(len) + " bytes");
  }
}

}  // namespace
}  // namespace qelm::crypto
