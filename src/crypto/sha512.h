// SHA-512 of a message given in pieces of any length: the hash Ed25519 is built on.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace crypto {

const size_t kSha512Size = 64;

// Holds about 200 bytes and nothing outside itself.
struct Sha512 {
  Sha512();
  // Adds len bytes at data (which may be NULL when len is 0) to the message.
  void Update(const void* data, size_t len);
  // Writes the digest of everything added so far, then starts over on an empty message.
  void Final(uint8_t out[64]);

 private:
  void Reset();

  uint64_t state_[8];
  uint64_t bytes_;      // the message's length so far
  uint8_t block_[128];  // the part of the last block not yet hashed: bytes_ % 128 of them
};

}  // namespace crypto
}  // namespace qelm
