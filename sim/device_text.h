// The device code's text types (PathBuffer, TextSpan) seen as the host's string views, and a
// host text as the device code's, for the host programs and tests.
#pragma once

#include <string_view>

#include "platform/path_buffer.h"
#include "platform/text_span.h"

namespace qelm::sim {

inline std::u16string_view ViewOf(const PathBuffer& path) {
  return std::u16string_view(path.c_str(), path.size());
}
inline std::u16string_view ViewOf(const TextSpan& text) {
  return std::u16string_view(text.data, text.size);
}
inline TextSpan SpanOf(std::u16string_view text) {
  return TextSpan(text.data(), text.size());
}

}  // namespace qelm::sim
