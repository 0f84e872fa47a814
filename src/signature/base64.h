// Base64 as signify writes its key and signature lines: the standard alphabet with padding.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {
namespace signature {

// Decodes the size characters at text into out, which holds capacity bytes. True, with the
// number of bytes in *decoded, only for the one canonical spelling of some bytes: a multiple of
// four characters of the alphabet, "=" only as the last one or two, and the bits that padding
// leaves over all zero. Anything else is refused rather than read as the nearest bytes, since a
// second spelling of the same key or signature would let two different lines mean one thing.
QELM_NODISCARD bool DecodeBase64(const char* text, size_t size, uint8_t* out, size_t capacity,
                                 size_t* decoded);

}  // namespace signature
}  // namespace qelm
