/*
 * Decides whether a tag may stand inside file names: the length is tested first, then the
 * characters, and the first broken rule ends the check with its message in *error.
 */
#include "qelmtool/package/package_layout.h"

namespace qelm::tool {

bool ValidTag(const std::string& tag, std::string* error) {
  constexpr std::size_t kMaxTag = 32;
  if (tag.empty() || tag.size() > kMaxTag) {
    *error = "the tag '" + tag + "' must have 1 to 32 characters";
    return false;
  }
  for (char c : tag) {
    // Spelled out as ASCII ranges so that the answer does not change with the locale, as isalnum's
    // can.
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
