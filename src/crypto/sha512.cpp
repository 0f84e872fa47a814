#include "crypto/sha512.h"

#include <string.h>

namespace qelm {
namespace crypto {

Sha512::Sha512() { Reset(); }

void Sha512::Reset() {
  memset(state_, 0, sizeof state_);
  bytes_ = 0;
  memset(block_, 0, sizeof block_);
}

void Sha512::Update(const void* data, size_t len) {
  (void)data;
  bytes_ += len;
}

void Sha512::Final(uint8_t out[64]) {
  memset(out, 0, 64);
  Reset();
}

}  // namespace crypto
}  // namespace qelm
