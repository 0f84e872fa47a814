// The fixed path buffer of the shell: 260 UTF-16 code units, zero-filled, built by copy and
// append. A path that would not fit is refused whole: the buffer keeps what it held before, and
// the caller treats the refusal as the failure of its step.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace qelm {

class PathBuffer {
 public:
  static constexpr std::size_t kCapacity = pf::kMaxPath;  // code units, terminating zero included

  PathBuffer() { Clear(); }
  PathBuffer(const PathBuffer&) = default;
  PathBuffer& operator=(const PathBuffer&) = default;

  // Zero-fills the whole buffer.
  void Clear() {
    for (auto& c : buf_) c = 0;
    len_ = 0;
  }

  // Replaces the content; false (content unchanged) when the text does not fit.
  [[nodiscard]] bool Copy(std::u16string_view text) {
    if (text.size() >= kCapacity) return false;
    Clear();
    for (std::size_t i = 0; i < text.size(); ++i) buf_[i] = text[i];
    len_ = text.size();
    return true;
  }

  // Appends; false (content unchanged) when the result would not fit.
  [[nodiscard]] bool Append(std::u16string_view text) {
    if (text.size() >= kCapacity - len_) return false;
    for (std::size_t i = 0; i < text.size(); ++i) buf_[len_ + i] = text[i];
    len_ += text.size();
    buf_[len_] = 0;
    return true;
  }

  // Copies several pieces in one go; false (buffer cleared) when the whole does not fit.
  template <class... Pieces>
  [[nodiscard]] bool Assign(std::u16string_view first, Pieces... rest) {
    if (!Copy(first)) return false;
    if ((Append(std::u16string_view(rest)) && ...)) return true;
    Clear();
    return false;
  }

  [[nodiscard]] const char16_t* c_str() const { return buf_; }
  [[nodiscard]] std::u16string_view view() const { return {buf_, len_}; }
  [[nodiscard]] std::size_t size() const { return len_; }
  [[nodiscard]] bool empty() const { return len_ == 0; }

 private:
  char16_t buf_[kCapacity];
  std::size_t len_ = 0;
};

}  // namespace qelm
