// Directory-search patterns as the platform matches them.
#pragma once

#include <string_view>

namespace qelm::host {

// "*" matches any run of characters, "?" exactly one, letters without regard to ASCII case; a
// pattern ending in ".*" also matches the name without that extension, so "*.*" matches every
// name, also one without a dot.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);
bool HasWildcard(std::u16string_view pattern);

}  // namespace qelm::host
