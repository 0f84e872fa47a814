// The fixed path buffer of the shell: 260 UTF-16 code units, zero-filled, built by copy and
// append. A path that would not fit is refused whole: the buffer keeps what it held before, and
// the caller treats the refusal as the failure of its step.
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"
#include "platform/text_span.h"

namespace qelm {

class PathBuffer {
 public:
  static const size_t kCapacity = kMaxPath;  // code units, terminating zero included

  PathBuffer() : len_(0) { Clear(); }

  // Zero-fills the whole buffer.
  void Clear() {
    for (size_t i = 0; i < kCapacity; ++i) buf_[i] = 0;
    len_ = 0;
  }

  // Replaces the content with the length code units at text; false (content unchanged) when
  // they do not fit.
  QELM_NODISCARD bool Copy(const Char16* text, size_t length) {
    if (length >= kCapacity) return false;
    Clear();
    for (size_t i = 0; i < length; ++i) buf_[i] = text[i];
    len_ = length;
    return true;
  }
  // The same with a terminated text.
  QELM_NODISCARD bool Copy(const Char16* text) {
    return Copy(text, BoundedTextLength(text, kCapacity));
  }
  QELM_NODISCARD bool Copy(const TextSpan& text) { return Copy(text.data, text.size); }

  // Appends the length code units at text; false (content unchanged) when the result would not
  // fit.
  QELM_NODISCARD bool Append(const Char16* text, size_t length) {
    if (length >= kCapacity - len_) return false;
    for (size_t i = 0; i < length; ++i) buf_[len_ + i] = text[i];
    len_ += length;
    buf_[len_] = 0;
    return true;
  }
  // The same with a terminated text.
  QELM_NODISCARD bool Append(const Char16* text) {
    return Append(text, BoundedTextLength(text, kCapacity));
  }
  QELM_NODISCARD bool Append(const TextSpan& text) { return Append(text.data, text.size); }

  // Cuts the content back to its first length code units (a length beyond the content changes
  // nothing); what is cut is zero again, as in a fresh buffer.
  void Truncate(size_t length) {
    for (size_t i = length; i < len_; ++i) buf_[i] = 0;
    if (length < len_) len_ = length;
  }

  // Copies several terminated pieces in one go; false when the whole does not fit: the buffer
  // is then cleared, or unchanged when the first piece alone does not fit.
  QELM_NODISCARD bool Assign(const Char16* a) { return Copy(a); }
  QELM_NODISCARD bool Assign(const Char16* a, const Char16* b) {
    return Copy(a) && Finish(Append(b));
  }
  QELM_NODISCARD bool Assign(const Char16* a, const Char16* b, const Char16* c) {
    return Copy(a) && Finish(Append(b) && Append(c));
  }
  QELM_NODISCARD bool Assign(const Char16* a, const Char16* b, const Char16* c, const Char16* d) {
    return Copy(a) && Finish(Append(b) && Append(c) && Append(d));
  }

  QELM_NODISCARD const Char16* c_str() const { return buf_; }
  QELM_NODISCARD size_t size() const { return len_; }
  QELM_NODISCARD bool empty() const { return len_ == 0; }

 private:
  bool Finish(bool fitted) {
    if (!fitted) Clear();
    return fitted;
  }

  Char16 buf_[kCapacity];
  size_t len_;
};

}  // namespace qelm
