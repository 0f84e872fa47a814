#include "core/update_folder.h"

namespace qelm {

const char16_t* UpdateRootName(int kind) {
  return kind == kSourceSd ? u"SD" : u"flashdisk";
}

bool BuildUpdateFolder(int kind, PathBuffer& out) {
  return out.Assign(u"\\", UpdateRootName(kind), kUpdateFolderName);
}

bool BuildAppDataFolder(int kind, PathBuffer& out) {
  return out.Assign(u"\\", UpdateRootName(kind), kUpdateFolderName, kAppDataName);
}

}  // namespace qelm
