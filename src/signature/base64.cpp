/*
 * Turns groups of four characters into three bytes each, after the length and the padding have
 * fixed how many bytes must fit into out. A refusal midway can leave earlier groups in out, while
 * *decoded is set only on success.
 */
#include "signature/base64.h"

namespace qelm {
namespace signature {
namespace {

const int kNotBase64 = -1;

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotBase64;
}

}  // namespace

bool DecodeBase64(const char* text, size_t size, uint8_t* out, size_t capacity, size_t* decoded) {
  if (size == 0 || size % 4 != 0) return false;
  size_t padding = 0;
  if (text[size - 1] == '=') ++padding;
  if (text[size - 2] == '=') ++padding;
  // One "=" has to be the last character, so an ending such as "AB=C" stops here.
  if (padding == 1 && text[size - 2] == '=') return false;
  const size_t bytes = size / 4 * 3 - padding;
  if (bytes > capacity) return false;

  size_t written = 0;
  for (size_t i = 0; i < size; i += 4) {
    const bool last = i + 4 == size;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int v = SextetOf(c);
      if (v == kNotBase64) {
        // "=" stands only in the places counted as padding above.
        if (c != '=' || !last || k < 4 - padding) return false;
        v = 0;
      }
      group = group << 6 | static_cast<uint32_t>(v);
    }
    const uint8_t three[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                              static_cast<uint8_t>(group)};
    const size_t take = last ? 3 - padding : 3;
    // The bits that padding leaves over are zero in the canonical spelling.
    if (last && padding == 1 && three[2] != 0) return false;
    // Both padded places count as zero, so only the second byte can hold leftover bits.
    if (last && padding == 2 && three[1] != 0) return false;
    for (size_t k = 0; k < take; ++k) out[written++] = three[k];
  }
  *decoded = written;
  return true;
}

}  // namespace signature
}  // namespace qelm
