// What the tree routines share about one entry of a directory search.
#pragma once

#include "core/file_exists.h"
#include "core/shell_state.h"
#include "platform/platform.h"

namespace qelm {
namespace appupdate {

// The search returns "." and ".." like any other name; no routine descends into them.
inline bool IsDotEntry(const FindData& entry) {
  const Char16* n = entry.name;
  return n[0] == QTEXT('.') && (n[1] == 0 || (n[1] == QTEXT('.') && n[2] == 0));
}

inline bool IsFolderEntry(const FindData& entry) {
  return (entry.attributes & kAttrDirectory) != 0;
}

// What a directory search shows at a path.
enum EntryKind {
  kNoEntry,      // nothing: the search found nothing to find
  kFileEntry,    // a plain file
  kFolderEntry,  // a folder
  kUnknownEntry  // the search was refused, which has not shown the path to be free
};

EntryKind EntryAt(Context& ctx, const Char16* path);

}  // namespace appupdate
}  // namespace qelm
