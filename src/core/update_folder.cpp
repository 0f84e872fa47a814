/*
 * Joins a backslash, the root name picked by source kind and the fixed folder names, so both
 * builders share one root.
 */
#include "core/update_folder.h"

namespace qelm {

const Char16* UpdateRootName(int kind) {
  return kind == kSourceSd ? QTEXT("SD") : QTEXT("flashdisk");
}

bool BuildUpdateFolder(int kind, PathBuffer& out) {
  return out.Assign(QTEXT("\\"), UpdateRootName(kind), kUpdateFolderName);
}

bool BuildAppDataFolder(int kind, PathBuffer& out) {
  return out.Assign(QTEXT("\\"), UpdateRootName(kind), kUpdateFolderName, kAppDataName);
}

}  // namespace qelm
