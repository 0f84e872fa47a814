// The existence test every subsystem uses: a directory search, so that a wildcard pattern is
// as good as a name, and a folder counts as well as a file.
#pragma once

#include "core/shell_state.h"

namespace qelm {

// True when a directory search for path (a wildcard pattern allowed) finds an entry.
bool FileExists(Context& ctx, const Char16* path);

// The last error of a search that found nothing because there is nothing to find (an empty or
// missing folder, no file of the pattern), as against one the file system refused: a refused
// search has not shown that nothing is there.
inline bool NothingToList(uint32_t lastError) {
  return lastError == kErrorFileNotFound || lastError == kErrorPathNotFound ||
         lastError == kErrorNoMoreFiles;
}

}  // namespace qelm
