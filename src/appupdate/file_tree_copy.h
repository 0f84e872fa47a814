// The copy of a whole folder tree, in the order a recursive walk takes, with a stack use that does
// not grow with the depth (appupdate/tree_walk.h).
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

// Copies every file and folder of source into target, both ending in "\", with the braille
// progress on the way; 1 when every file was copied and, in a signed package, its copy matches
// the package's list.
int CopyExeFile(Context& ctx, const Char16* source, const Char16* target);

}  // namespace appupdate
}  // namespace qelm
