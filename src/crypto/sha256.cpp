// SHA-256 as FIPS 180-4 defines it (sections 4.1.2, 5 and 6.2).
//
// Package files are hashed in full at every boot that verifies a signed package, so the
// compression function is written for speed in plain C++: the rounds are unrolled so that the
// eight working variables are renamed instead of moved, the message schedule is kept in a ring
// of 16 words, and words are loaded with memcpy (one load where the processor allows it, bytes
// on the ARMv4 of the device) instead of being assembled byte by byte. The cutting into blocks
// and the padding are shared with SHA-512 (block_hash.h).
//
// Stack: the compression function's 16 schedule words and 8 working variables, under 200 bytes.
#include "crypto/sha256.h"

#include <string.h>

#include "crypto/block_hash.h"

namespace qelm {
namespace crypto {
namespace {

const size_t kBlock = 64;

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
const uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
const uint32_t kRound[64] = {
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

inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
#if QELM_LITTLE_ENDIAN
  // Compilers turn this into the processor's byte swap where it has one.
  w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
#endif
  return w;
}

inline void StoreBe32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

// One round. The caller passes the working variables in the order of the round, so only d and
// h change here: the standard's shift of all eight down by one becomes a change of names.
// The majority of a, b and c is b ^ ((a ^ b) & (b ^ c)); the next round's b ^ c is this round's
// a ^ b, so it is handed on in bc and each round makes one of the two.
inline void Round(uint32_t a, uint32_t b, uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                  uint32_t& h, uint32_t roundAndWord, uint32_t& bc) {
  const uint32_t ab = a ^ b;
  h += (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + roundAndWord;
  d += h;
  h += (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + (b ^ (ab & bc));
  bc = ab;
}

// Word j of the schedule for the round at hand: in the first 16 rounds the block's own word; after
// them W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], computed into the ring slot of
// W[t-16]. Computing each word in its round, rather than 16 at a time, lets the processor work
// on the schedule while a round waits for the one before it.
inline uint32_t Word(uint32_t w[16], unsigned j, bool expand) {
  if (expand) {
    const uint32_t w2 = w[(j + 14) & 15];
    const uint32_t w15 = w[(j + 1) & 15];
    w[j] += (Rotr(w2, 17) ^ Rotr(w2, 19) ^ (w2 >> 10)) + w[(j + 9) & 15] +
            (Rotr(w15, 7) ^ Rotr(w15, 18) ^ (w15 >> 3));
  }
  return w[j];
}

void Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t w[16];
  for (; blocks != 0; --blocks, data += kBlock) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t bc = b ^ c;
    for (unsigned j = 0; j < 16; ++j) w[j] = LoadBe32(data + 4 * j);
    // Sixteen rounds at a time, after which the variables are back in their first order.
    for (unsigned t = 0; t < 64; t += 16) {
      const uint32_t* k = kRound + t;
      const bool expand = t != 0;
      Round(a, b, d, e, f, g, h, k[0] + Word(w, 0, expand), bc);
      Round(h, a, c, d, e, f, g, k[1] + Word(w, 1, expand), bc);
      Round(g, h, b, c, d, e, f, k[2] + Word(w, 2, expand), bc);
      Round(f, g, a, b, c, d, e, k[3] + Word(w, 3, expand), bc);
      Round(e, f, h, a, b, c, d, k[4] + Word(w, 4, expand), bc);
      Round(d, e, g, h, a, b, c, k[5] + Word(w, 5, expand), bc);
      Round(c, d, f, g, h, a, b, k[6] + Word(w, 6, expand), bc);
      Round(b, c, e, f, g, h, a, k[7] + Word(w, 7, expand), bc);
      Round(a, b, d, e, f, g, h, k[8] + Word(w, 8, expand), bc);
      Round(h, a, c, d, e, f, g, k[9] + Word(w, 9, expand), bc);
      Round(g, h, b, c, d, e, f, k[10] + Word(w, 10, expand), bc);
      Round(f, g, a, b, c, d, e, k[11] + Word(w, 11, expand), bc);
      Round(e, f, h, a, b, c, d, k[12] + Word(w, 12, expand), bc);
      Round(d, e, g, h, a, b, c, k[13] + Word(w, 13, expand), bc);
      Round(c, d, f, g, h, a, b, k[14] + Word(w, 14, expand), bc);
      Round(b, c, e, f, g, h, a, k[15] + Word(w, 15, expand), bc);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace

Sha256::Sha256() { Reset(); }

void Sha256::Reset() {
  memcpy(state_, kInitial, sizeof state_);
  bytes_ = 0;
}

void Sha256::Update(const void* data, size_t len) {
  detail::AddToMessage(state_, block_, bytes_, data, len, Compress);
}

void Sha256::Final(uint8_t out[32]) {
  detail::Pad(state_, block_, bytes_, 8, Compress);
  for (unsigned i = 0; i < 8; ++i) StoreBe32(out + 4 * i, state_[i]);
  Reset();
}

}  // namespace crypto
}  // namespace qelm
