// The device's cryptography against the libraries people check packages with: every Ed25519
// decision against libsodium's crypto_sign_verify_detached, SHA-256 and SHA-512 (fed in three
// pieces) against OpenSSL. Any disagreement aborts.
//
// Random signatures fail everywhere and teach little, so most inputs start from a valid one:
// byte 0 picks how the case is made, the rest drives it.
//   0  hashes: two cut offsets, then the message
//   1  a key pair from a 32-byte seed, a message, libsodium's signature of it, then mutations
//      (3 bytes each) of the signature, key and message: bytes xor-ed or set, S + L, a
//      small-order or non-canonical key or R, the sign bit of R or of the key
//   2  a key with a small-order part, A = [a]B + [t]T, and a signature whose R carries [j]T,
//      which holds exactly when j = t k (mod 8); with a = 0 the key, with r = 0 the R is of
//      small order alone; then mutations as in 1
//   3  signature, key and message as they come
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

// The input read front to back; reads past its end give zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  void Fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Byte();
  }
  Bytes Take(std::size_t n) {
    n = std::min(n, size_ - at_);
    Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  Bytes Rest() { return Take(size_ - at_); }
  bool Empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "crypto_fuzz: %s\n", what);
  std::abort();
}

// Ours fed in the three pieces cut at a and b against OpenSSL's over the whole message.
template <class Hash, std::size_t N>
void CompareHash(const Bytes& msg, std::size_t a, std::size_t b,
                 unsigned char* (*reference)(const unsigned char*, std::size_t, unsigned char*),
                 const char* what) {
  std::uint8_t ours[N];
  std::uint8_t theirs[N];
  Hash h;
  h.Update(msg.data(), a);
  h.Update(msg.data() + a, b - a);
  h.Update(msg.data() + b, msg.size() - b);
  h.Final(ours);
  reference(msg.data(), msg.size(), theirs);
  if (std::memcmp(ours, theirs, N) != 0) Disagree(what);
}

void Hashes(Input& in) {
  const std::size_t first = in.Word();
  const std::size_t second = in.Word();
  const Bytes msg = in.Rest();
  const std::size_t a = std::min(first, msg.size());
  const std::size_t b = std::min(std::max(a, second), msg.size());
  CompareHash<qelm::crypto::Sha256, 32>(msg, a, b, SHA256, "SHA-256 differs from OpenSSL");
  CompareHash<qelm::crypto::Sha512, 64>(msg, a, b, SHA512, "SHA-512 differs from OpenSSL");
}

const Key kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
// A point of order 8.
const Key kTorsion = {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
                      0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
                      0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05};

// [j]T for j = 0..7.
std::array<Key, 8> TorsionMultiples() {
  std::array<Key, 8> m{};
  m[0][0] = 1;
  for (int j = 1; j < 8; ++j) {
    if (crypto_core_ed25519_add(m[j].data(), m[j - 1].data(), kTorsion.data()) != 0) {
      Disagree("libsodium refused to add a torsion point");
    }
  }
  return m;
}

// Encodings that strict verifiers refuse or that sit at the edges: the small-order points' y,
// y + p for small y, all ones.
Key Special(std::uint8_t which, const std::array<Key, 8>& torsion) {
  Key k{};
  switch (which % 4) {
    case 0:
      k = torsion[(which / 4) % 8];
      break;
    case 1:  // y + p, y below 19
      k.fill(0xFF);
      k[0] = static_cast<std::uint8_t>(0xED + (which / 4) % 19);
      k[31] = 0x7F;
      break;
    case 2:
      k.fill(0xFF);
      break;
    default:  // a small y, on the curve or not
      k[0] = static_cast<std::uint8_t>(which / 4);
      break;
  }
  return k;
}

void Mutate(Input& in, std::uint8_t sig[64], Key& pub, Bytes& msg,
            const std::array<Key, 8>& torsion) {
  while (!in.Empty()) {
    const std::uint8_t op = in.Byte();
    const std::uint8_t where = in.Byte();
    const std::uint8_t value = in.Byte();
    const std::size_t span = 96 + msg.size();
    const std::size_t at = where % span;
    std::uint8_t* byte = at < 64   ? sig + at
                         : at < 96 ? pub.data() + (at - 64)
                                   : msg.data() + (at - 96);
    switch (op % 9) {
      case 0:
        *byte ^= value == 0 ? 1 : value;
        break;
      case 1:
        *byte = value;
        break;
      case 2: {  // S + L (or S + 2L ...), the same point equation under another name
        unsigned carry = 0;
        for (int times = 0; times <= value % 2; ++times) {
          for (int i = 0; i < 32; ++i) {
            const unsigned sum = sig[32 + i] + kOrder[i] + carry;
            sig[32 + i] = static_cast<std::uint8_t>(sum);
            carry = sum >> 8;
          }
        }
        break;
      }
      case 3: {
        const Key k = Special(value, torsion);
        std::copy(k.begin(), k.end(), pub.begin());
        break;
      }
      case 4: {
        const Key k = Special(value, torsion);
        std::copy(k.begin(), k.end(), sig);
        break;
      }
      case 5:
        sig[31] ^= 0x80;
        break;
      case 6:
        pub[31] ^= 0x80;
        break;
      case 7:  // S set to L - 1 - value, the top of the canonical range
        std::copy(kOrder.begin(), kOrder.end(), sig + 32);
        sig[32] = static_cast<std::uint8_t>(sig[32] - 1 - (value % 0xEC));
        break;
      default:
        if (!msg.empty()) msg.pop_back();
        break;
    }
  }
}

void Compare(const std::uint8_t sig[64], const Key& pub, const Bytes& msg) {
  const int sodium =
      crypto_sign_verify_detached(sig, msg.data(), msg.size(), pub.data()) == 0 ? 1 : 0;
  const int ours = qelm::crypto::Ed25519Verify(sig, msg.data(), msg.size(), pub.data());
  if (sodium != ours)
    Disagree(ours ? "we accept what libsodium refuses" : "we refuse what libsodium accepts");
}

void Signed(Input& in, const std::array<Key, 8>& torsion) {
  std::uint8_t seed[32];
  in.Fill(seed, sizeof seed);
  Bytes msg = in.Take(in.Byte());
  Key pub;
  std::uint8_t secret[64];
  crypto_sign_seed_keypair(pub.data(), secret, seed);
  std::uint8_t sig[64];
  crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), secret);
  Mutate(in, sig, pub, msg, torsion);
  Compare(sig, pub, msg);
}

// [s]B; libsodium will not return the identity, [0]B, which is the first torsion multiple.
Key Base(const Key& s, const std::array<Key, 8>& torsion) {
  Key out;
  if (crypto_scalarmult_ed25519_base_noclamp(out.data(), s.data()) != 0) return torsion[0];
  return out;
}

void MixedOrder(Input& in, const std::array<Key, 8>& torsion) {
  std::uint8_t wide[64] = {0};
  Key a;
  Key r;
  in.Fill(wide, 32);
  crypto_core_ed25519_scalar_reduce(a.data(), wide);
  in.Fill(wide, 32);
  crypto_core_ed25519_scalar_reduce(r.data(), wide);
  const unsigned t = in.Byte() % 8;
  const unsigned j = in.Byte() % 8;
  Bytes msg = in.Take(in.Byte());

  // A zero a makes the key itself of small order, a zero r the R: both must be refused.
  const Key aB = Base(a, torsion);
  const Key rB = Base(r, torsion);
  Key pub;
  std::uint8_t sig[64];
  if (crypto_core_ed25519_add(pub.data(), aB.data(), torsion[t].data()) != 0 ||
      crypto_core_ed25519_sub(sig, rB.data(), torsion[j].data()) != 0) {
    Disagree("libsodium refused to add points");
  }
  // S = r + k a, k = SHA-512(R || A || M) mod L.
  std::uint8_t digest[64];
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, sig, 32);
  crypto_hash_sha512_update(&st, pub.data(), 32);
  crypto_hash_sha512_update(&st, msg.data(), msg.size());
  crypto_hash_sha512_final(&st, digest);
  Key k;
  Key ka;
  crypto_core_ed25519_scalar_reduce(k.data(), digest);
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
  crypto_core_ed25519_scalar_add(sig + 32, r.data(), ka.data());
  Mutate(in, sig, pub, msg, torsion);
  Compare(sig, pub, msg);
}

void Raw(Input& in) {
  std::uint8_t sig[64];
  Key pub;
  in.Fill(sig, sizeof sig);
  in.Fill(pub.data(), pub.size());
  Compare(sig, pub, in.Rest());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (sodium_init() < 0) Disagree("libsodium did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<Key, 8> torsion = TorsionMultiples();
  Input in(data, size);
  switch (in.Byte() % 4) {
    case 0:
      Hashes(in);
      break;
    case 1:
      Signed(in, torsion);
      break;
    case 2:
      MixedOrder(in, torsion);
      break;
    default:
      Raw(in);
      break;
  }
  return 0;
}
