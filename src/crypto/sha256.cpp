// SHA-256 as FIPS 180-4 defines it (sections 4.1.2, 5.3.3 and 6.2): its constants and functions
// over the frame it shares with SHA-512 (sha2_frame.h).
#include "crypto/sha256.h"

#include <string.h>

#include "crypto/sha2_frame.h"

namespace qelm {
namespace crypto {
namespace {

using detail::Rotr;

struct Sha256Traits {
  typedef uint32_t Word;
  static const unsigned kRounds = 64;
  static const uint32_t kRound[64];

  static uint32_t Sum0(uint32_t a) { return Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22); }
  static uint32_t Sum1(uint32_t e) { return Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25); }
  static uint32_t Small0(uint32_t w) { return Rotr(w, 7) ^ Rotr(w, 18) ^ (w >> 3); }
  static uint32_t Small1(uint32_t w) { return Rotr(w, 17) ^ Rotr(w, 19) ^ (w >> 10); }
  static uint32_t Load(const uint8_t* p) { return detail::LoadBe32(p); }
};

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
const uint32_t Sha256Traits::kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
const uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

}  // namespace

Sha256::Sha256() {
  Reset();
}

void Sha256::Reset() {
  memcpy(state_, kInitial, sizeof state_);
  bytes_ = 0;
}

void Sha256::Update(const void* data, size_t len) {
  detail::AddToMessage<Sha256Traits>(state_, block_, bytes_, data, len);
}

void Sha256::Final(uint8_t out[32]) {
  detail::FinishMessage<Sha256Traits>(state_, block_, bytes_, out);
  Reset();
}

}  // namespace crypto
}  // namespace qelm
