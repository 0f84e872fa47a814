// SHA-256 of a message given in pieces of any length: the checksums of a signed package's files.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace crypto {

const size_t kSha256Size = 32;

// Holds about 110 bytes and nothing outside itself, so a hash lives on the caller's stack and
// any number of them can run side by side.
struct Sha256 {
  Sha256();
  // Adds len bytes at data (which may be NULL when len is 0) to the message.
  void Update(const void* data, size_t len);
  // Writes the digest of everything added so far, then starts over on an empty message.
  void Final(uint8_t out[32]);

 private:
  void Reset();

  uint32_t state_[8];
  uint64_t bytes_;     // the message's length so far
  uint8_t block_[64];  // the part of the last block not yet hashed: bytes_ % 64 of them
};

}  // namespace crypto
}  // namespace qelm
