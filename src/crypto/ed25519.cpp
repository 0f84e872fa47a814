#include "crypto/ed25519.h"

namespace qelm {
namespace crypto {

int Ed25519Verify(const uint8_t sig[64], const uint8_t* msg, size_t len, const uint8_t pub[32]) {
  (void)sig;
  (void)msg;
  (void)len;
  (void)pub;
  return 0;
}

}  // namespace crypto
}  // namespace qelm
