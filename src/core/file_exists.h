// The existence test every subsystem uses: a directory search, so that a wildcard pattern is
// as good as a name, and a folder counts as well as a file.
#pragma once

#include "core/shell_state.h"

namespace qelm {

// True when a directory search for path (a wildcard pattern allowed) finds an entry.
bool FileExists(Context& ctx, const Char16* path);

}  // namespace qelm
