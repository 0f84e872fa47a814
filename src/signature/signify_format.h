// The files of signify (OpenBSD's signing tool), as far as the device reads them: a public key
// and a signature with its message embedded (what "signify -S -e" writes). Each is an
// "untrusted comment: " line, then one line of base64: "Ed" (the algorithm), the 8-byte key
// number, then the 32-byte key or the 64-byte signature. After a signature line comes the
// message it signs, as it is.
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace signature {

const size_t kSignatureSize = 64;

// What a signature line holds.
struct SignatureLine {
  uint8_t keyNumber[kKeyNumberSize];
  uint8_t signature[kSignatureSize];
};

// A signature file with its message: the signature, and where the message lies in the file.
struct EmbeddedSignature {
  SignatureLine line;
  const uint8_t* message;
  size_t messageSize;
};

// Reads the size bytes of a whole signature file. False when it does not begin with a comment
// line and an Ed25519 signature line, each ended by a line feed.
QELM_NODISCARD bool ParseEmbeddedSignature(const uint8_t* file, size_t size,
                                           EmbeddedSignature* out);

// Reads the base64 line of a public key file (the second line, without its line end), as a
// device's configuration names a key. False when it is no Ed25519 key line.
QELM_NODISCARD bool ParsePublicKeyLine(const char* line, size_t size, UpdateKey* key);

// Reads a whole public key file: its comment line and its key line.
QELM_NODISCARD bool ParsePublicKeyFile(const uint8_t* file, size_t size, UpdateKey* key);

}  // namespace signature
}  // namespace qelm
