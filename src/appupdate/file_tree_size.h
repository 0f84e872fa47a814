// The size of a folder tree, summed in the order a recursive walk takes, with a stack use that
// does not grow with the depth (appupdate/folder_walk.h).
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

// The bytes of every file below folder, given with a final "\", as a single-precision sum.
float GetFolderSize(Context& ctx, const Char16* folder);

}  // namespace appupdate
}  // namespace qelm
