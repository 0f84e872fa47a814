// What the tree routines share about one entry of a directory search.
#pragma once

#include "platform/platform.h"

namespace qelm {
namespace appupdate {

// The search returns "." and ".." like any other name; no routine descends into them.
inline bool IsDotEntry(const pf::FindData& entry) {
  const Char16* n = entry.name;
  return n[0] == QTEXT('.') && (n[1] == 0 || (n[1] == QTEXT('.') && n[2] == 0));
}

inline bool IsFolderEntry(const pf::FindData& entry) {
  return (entry.attributes & pf::kAttrDirectory) != 0;
}

// A search that found nothing because there is nothing to find (an empty or missing folder), as
// against one the file system refused: a refused search has not shown the folder to be empty.
inline bool NothingToList(uint32_t lastError) {
  return lastError == pf::kErrorFileNotFound || lastError == pf::kErrorPathNotFound ||
         lastError == pf::kErrorNoMoreFiles;
}

}  // namespace appupdate
}  // namespace qelm
