// UTF-16 to UTF-8, for the copy of the debug output. A lone surrogate becomes U+FFFD.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {
namespace win32 {

// The longest UTF-8 form of one code point.
const size_t kMaxUtf8Bytes = 4;

// Writes the UTF-8 form of cp to out, which has room for kMaxUtf8Bytes; returns the bytes written.
inline size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The code point that starts at text[*i], a surrogate pair taken whole; advances *i past it.
inline uint32_t NextCodePoint(const Char16* text, size_t* i) {
  const uint32_t u = static_cast<uint32_t>(text[*i]);
  ++*i;
  if (u >= 0xD800 && u <= 0xDBFF) {
    const uint32_t low = static_cast<uint32_t>(text[*i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*i;
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    return 0xFFFD;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

}  // namespace win32
}  // namespace qelm
