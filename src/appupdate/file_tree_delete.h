// The emptying of a folder tree, in the order a recursive walk takes, with a stack use that does
// not grow with the depth (appupdate/folder_walk.h).
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

// Deletes every file and subfolder of folder, given without a final "\", read-only files too; 1
// when nothing failed.
int DeleteAllFile(Context& ctx, const Char16* folder);

}  // namespace appupdate
}  // namespace qelm
