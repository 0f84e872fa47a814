/*
 * Two name checks for an update folder: one matches a file name against a prefix and suffix, the
 * other decides whether a tag may be built into file names.
 */
#include "qelmtool/package/package_layout.h"

#include "sim/text_convert.h"

namespace qelm::tool {

bool IsImageName(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The summed length stops prefix and suffix from sharing characters and keeps both substr calls
  // in range: "X7nk_" and ".bin" need 9 characters, so "X7nk_.bin" matches with an empty middle.
  return name.size() >= prefix.size() + suffix.size() &&
         sim::AsciiEqualNoCase(name.substr(0, prefix.size()), prefix) &&
         sim::AsciiEqualNoCase(name.substr(name.size() - suffix.size()), suffix);
}

bool ValidTag(const std::string& tag, std::string* error) {
  constexpr std::size_t kMaxTag = 32;
  if (tag.empty() || tag.size() > kMaxTag) {
    *error = "the tag '" + tag + "' must have 1 to 32 characters";
    return false;
  }
  for (char c : tag) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) {
      *error = "the tag '" + tag + "' may hold only letters, digits, '.', '-' and '_'";
      return false;
    }
  }
  return true;
}

}  // namespace qelm::tool
