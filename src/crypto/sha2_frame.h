// What SHA-256 and SHA-512 share (FIPS 180-4, sections 5 and 6): the compression function, which
// differs between the two only in its word, its number of rounds, its sums of rotations and its
// constants (a Traits class of each hash gives them); the cutting of a message given in pieces
// into whole blocks; and the padding of the last block.
//
// Package files are hashed in full at every boot that verifies a signed package, so the
// compression function is written for speed in plain C++: the rounds are unrolled so that the
// eight working variables are renamed instead of moved, each schedule word is computed in its
// round in a ring of 16, and the majority function reuses the previous round's work. Whole blocks
// of the caller's data are hashed where they lie; only a block split between two calls is copied.
//
// Stack: the 16 schedule words and 8 working variables, under 300 bytes for SHA-512.
#pragma once

#include <string.h>

#include "platform/portable.h"

namespace qelm {
namespace crypto {
namespace detail {

// The n low bytes of w, most significant first.
inline void StoreBe(uint8_t* p, uint64_t w, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(w >> (8 * (n - 1 - i)));
}

// A big-endian word. The bytes are loaded as one word through memcpy, which compilers make one
// load where the processor allows it and bytes on the device's ARMv4, and then turned on a
// little-endian processor: compilers make the shifts their swap instruction where there is one.
inline uint32_t LoadBe32(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
#if QELM_LITTLE_ENDIAN
  w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
#endif
  return w;
}

inline uint64_t LoadBe64(const uint8_t* p) {
#if QELM_LITTLE_ENDIAN
  return static_cast<uint64_t>(LoadBe32(p)) << 32 | LoadBe32(p + 4);
#else
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
#endif
}

inline uint32_t Rotr(uint32_t x, unsigned n) {
  return (x >> n) | (x << (32 - n));
}
inline uint64_t Rotr(uint64_t x, unsigned n) {
  return (x >> n) | (x << (64 - n));
}

// One round. The caller passes the working variables in the order of the round, so only d and
// h change here: the standard's shift of all eight down by one becomes a change of names. The
// majority of a, b and c is b ^ ((a ^ b) & (b ^ c)), and the next round's b ^ c is this round's
// a ^ b: it is handed on in bc, so that each round makes one of the two.
template <class Traits>
inline void Round(typename Traits::Word a, typename Traits::Word b, typename Traits::Word& d,
                  typename Traits::Word e, typename Traits::Word f, typename Traits::Word g,
                  typename Traits::Word& h, typename Traits::Word roundAndWord,
                  typename Traits::Word& bc) {
  const typename Traits::Word ab = a ^ b;
  h += Traits::Sum1(e) + (g ^ (e & (f ^ g))) + roundAndWord;
  d += h;
  h += Traits::Sum0(a) + (b ^ (ab & bc));
  bc = ab;
}

// Word j of the schedule for the round at hand: in the first 16 rounds the block's own word;
// after them W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], computed into the ring slot of
// W[t-16]. Computing each word in its round, rather than 16 at a time, lets the processor work
// on the schedule while a round waits for the one before it.
template <class Traits>
inline typename Traits::Word ScheduleWord(typename Traits::Word w[16], unsigned j, bool expand) {
  if (expand) {
    w[j] += Traits::Small1(w[(j + 14) & 15]) + w[(j + 9) & 15] + Traits::Small0(w[(j + 1) & 15]);
  }
  return w[j];
}

// The compression function over n whole blocks.
template <class Traits>
void Compress(typename Traits::Word* state, const uint8_t* data, size_t n) {
  typedef typename Traits::Word W;
  const size_t kWordBytes = sizeof(W);
  W w[16];
  for (; n != 0; --n, data += 16 * kWordBytes) {
    W a = state[0], b = state[1], c = state[2], d = state[3];
    W e = state[4], f = state[5], g = state[6], h = state[7];
    W bc = b ^ c;
    for (unsigned j = 0; j < 16; ++j) w[j] = Traits::Load(data + kWordBytes * j);
    // Sixteen rounds at a time, after which the variables are back in their first order.
    for (unsigned t = 0; t < Traits::kRounds; t += 16) {
      const W* k = Traits::kRound + t;
      const bool x = t != 0;
      Round<Traits>(a, b, d, e, f, g, h, k[0] + ScheduleWord<Traits>(w, 0, x), bc);
      Round<Traits>(h, a, c, d, e, f, g, k[1] + ScheduleWord<Traits>(w, 1, x), bc);
      Round<Traits>(g, h, b, c, d, e, f, k[2] + ScheduleWord<Traits>(w, 2, x), bc);
      Round<Traits>(f, g, a, b, c, d, e, k[3] + ScheduleWord<Traits>(w, 3, x), bc);
      Round<Traits>(e, f, h, a, b, c, d, k[4] + ScheduleWord<Traits>(w, 4, x), bc);
      Round<Traits>(d, e, g, h, a, b, c, k[5] + ScheduleWord<Traits>(w, 5, x), bc);
      Round<Traits>(c, d, f, g, h, a, b, k[6] + ScheduleWord<Traits>(w, 6, x), bc);
      Round<Traits>(b, c, e, f, g, h, a, k[7] + ScheduleWord<Traits>(w, 7, x), bc);
      Round<Traits>(a, b, d, e, f, g, h, k[8] + ScheduleWord<Traits>(w, 8, x), bc);
      Round<Traits>(h, a, c, d, e, f, g, k[9] + ScheduleWord<Traits>(w, 9, x), bc);
      Round<Traits>(g, h, b, c, d, e, f, k[10] + ScheduleWord<Traits>(w, 10, x), bc);
      Round<Traits>(f, g, a, b, c, d, e, k[11] + ScheduleWord<Traits>(w, 11, x), bc);
      Round<Traits>(e, f, h, a, b, c, d, k[12] + ScheduleWord<Traits>(w, 12, x), bc);
      Round<Traits>(d, e, g, h, a, b, c, k[13] + ScheduleWord<Traits>(w, 13, x), bc);
      Round<Traits>(c, d, f, g, h, a, b, k[14] + ScheduleWord<Traits>(w, 14, x), bc);
      Round<Traits>(b, c, e, f, g, h, a, k[15] + ScheduleWord<Traits>(w, 15, x), bc);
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

// Adds len bytes at data to a message of bytes bytes so far, of which the last bytes % 64 (SHA-256)
// or bytes % 128 (SHA-512) wait in block.
template <class Traits>
void AddToMessage(typename Traits::Word* state, uint8_t* block, uint64_t& bytes, const void* data,
                  size_t len) {
  const size_t kBlock = 16 * sizeof(typename Traits::Word);
  if (len == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const size_t held = static_cast<size_t>(bytes % kBlock);
  bytes += len;
  if (held != 0) {
    const size_t room = kBlock - held;
    if (len < room) {
      memcpy(block + held, p, len);
      return;
    }
    memcpy(block + held, p, room);
    Compress<Traits>(state, block, 1);
    p += room;
    len -= room;
  }
  const size_t whole = len / kBlock;
  Compress<Traits>(state, p, whole);
  p += whole * kBlock;
  len -= whole * kBlock;
  if (len != 0) memcpy(block, p, len);
}

// Pads the message and writes the digest, the eight words of the state big-endian. The padding is
// a one bit, zeros, and the message's length in bits as a big-endian number of two words at the
// end of the last block (64 bits for SHA-256, 128 for SHA-512).
template <class Traits>
void FinishMessage(typename Traits::Word* state, uint8_t* block, uint64_t bytes, uint8_t* out) {
  const size_t kWordBytes = sizeof(typename Traits::Word);
  const size_t kBlock = 16 * kWordBytes;
  size_t held = static_cast<size_t>(bytes % kBlock);
  block[held++] = 0x80;
  if (held > kBlock - 2 * kWordBytes) {
    memset(block + held, 0, kBlock - held);
    Compress<Traits>(state, block, 1);
    held = 0;
  }
  memset(block + held, 0, kBlock - held);
  // bytes * 8 needs 3 bits more than bytes has: SHA-512's length field has room for them.
  if (kWordBytes == 8) StoreBe(block + kBlock - 16, bytes >> 61, 8);
  StoreBe(block + kBlock - 8, bytes << 3, 8);
  Compress<Traits>(state, block, 1);
  for (unsigned i = 0; i < 8; ++i) StoreBe(out + kWordBytes * i, state[i], kWordBytes);
}

}  // namespace detail
}  // namespace crypto
}  // namespace qelm
