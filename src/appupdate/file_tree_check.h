// The comparison of a copied folder tree with its source, in the order a recursive walk takes,
// with a stack use that does not grow with the depth (appupdate/tree_walk.h).
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

// Compares every file of source with its copy under copy, both ending in "\", piece by piece; 1
// when every one is the same.
int CheckExeFile(Context& ctx, const Char16* source, const Char16* copy);

}  // namespace appupdate
}  // namespace qelm
