// Ed25519 signature verification: whether a package was signed by a key the device trusts.
// Verification only; no secret key is ever on the device, and every input is public, so the
// code is written for clarity, not for constant time.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace crypto {

const size_t kEd25519PublicKeySize = 32;
const size_t kEd25519SignatureSize = 64;

// 1 when sig is a valid Ed25519 signature of msg by the public key pub, 0 otherwise.
int Ed25519Verify(const uint8_t sig[64], const uint8_t* msg, size_t len, const uint8_t pub[32]);

}  // namespace crypto
}  // namespace qelm
