#include "crypto/sha256.h"

#include <string.h>

namespace qelm {
namespace crypto {

Sha256::Sha256() { Reset(); }

void Sha256::Reset() {
  memset(state_, 0, sizeof state_);
  bytes_ = 0;
  memset(block_, 0, sizeof block_);
}

void Sha256::Update(const void* data, size_t len) {
  (void)data;
  bytes_ += len;
}

void Sha256::Final(uint8_t out[32]) {
  memset(out, 0, 32);
  Reset();
}

}  // namespace crypto
}  // namespace qelm
