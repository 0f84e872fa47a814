#include "qelmtool/inspect/markup_escape.h"

#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string EscapeMarkup(const std::string& text) {
  // Bytes that are no UTF-8 (a host file name, say) would make the whole picture unreadable: the
  // way through UTF-16 puts U+FFFD for each, and leaves well-formed UTF-8 as it is.
  const std::string utf8 = sim::Utf16ToUtf8(sim::Utf8ToUtf16(text));
  std::string out;
  out.reserve(utf8.size());
  for (const char byte : utf8) {
    const auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
        out.push_back(static_cast<char>(c));
        break;
      default:
        // Other control characters are not allowed in an SVG picture at all.
        if (c < 0x20 || c == 0x7F) {
          out += kReplacement;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace qelm::tool
