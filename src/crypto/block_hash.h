// What SHA-256 and SHA-512 share: a message given in pieces of any length is cut into whole
// blocks for the compression function, and the last block is padded. Whole blocks of the
// caller's data are hashed where they lie; only a block split between two calls is copied.
#pragma once

#include <string.h>

#include "platform/portable.h"

namespace qelm {
namespace crypto {
namespace detail {

inline void StoreBe64(uint8_t* p, uint64_t w) {
  for (unsigned i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(w >> (56 - 8 * i));
}

// Adds len bytes at data to a message of bytes bytes so far, of which the last bytes % kBlock
// wait in block. compress(state, data, n) hashes n whole blocks.
template <class Word, size_t kBlock>
void AddToMessage(Word* state, uint8_t (&block)[kBlock], uint64_t& bytes, const void* data,
                  size_t len, void (*compress)(Word*, const uint8_t*, size_t)) {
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
    compress(state, block, 1);
    p += room;
    len -= room;
  }
  const size_t whole = len / kBlock;
  compress(state, p, whole);
  p += whole * kBlock;
  len -= whole * kBlock;
  if (len != 0) memcpy(block, p, len);
}

// The padding: a one bit, zeros, and the message's length in bits as a big-endian number of
// lengthBytes bytes (8 for SHA-256, 16 for SHA-512) at the end of the last block.
template <class Word, size_t kBlock>
void Pad(Word* state, uint8_t (&block)[kBlock], uint64_t bytes, size_t lengthBytes,
         void (*compress)(Word*, const uint8_t*, size_t)) {
  size_t held = static_cast<size_t>(bytes % kBlock);
  block[held++] = 0x80;
  if (held > kBlock - lengthBytes) {
    memset(block + held, 0, kBlock - held);
    compress(state, block, 1);
    held = 0;
  }
  memset(block + held, 0, kBlock - held);
  // The bits past the 64th of the length: bytes * 8 needs 3 more bits than bytes has.
  if (lengthBytes > 8) StoreBe64(block + kBlock - 16, bytes >> 61);
  StoreBe64(block + kBlock - 8, bytes << 3);
  compress(state, block, 1);
}

}  // namespace detail
}  // namespace crypto
}  // namespace qelm
