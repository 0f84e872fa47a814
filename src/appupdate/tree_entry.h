// What the tree routines share about one entry of a directory search.
#pragma once

#include "platform/platform.h"

namespace qelm::appupdate {

// The search returns "." and ".." like any other name; no routine descends into them.
inline bool IsDotEntry(const pf::FindData& entry) {
  const char16_t* n = entry.name;
  return n[0] == u'.' && (n[1] == 0 || (n[1] == u'.' && n[2] == 0));
}

inline bool IsFolderEntry(const pf::FindData& entry) {
  return (entry.attributes & pf::kAttrDirectory) != 0;
}

}  // namespace qelm::appupdate
