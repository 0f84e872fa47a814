// The removal of the update folder at the end of every boot, so that a package is applied once.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

// The update folder leaves its name in one move, to a removal folder beside it on the flash disk,
// and is deleted there: a power cut while it is deleted leaves nothing that a later boot takes
// for a package. Before the move the shell marks the folder as its own; removal folders that
// earlier boots could not delete (an entry the device cannot remove keeps its folder) are
// cleared first when they carry the mark, whatever the letter case of their names, and stepped
// round when they stay. A folder of such a name without the mark is somebody else's: it is never
// touched. When there is no update folder the line "******** RemoveDirectory %s fail" says so, as
// it always has; when the folder cannot be marked or moved aside it stays whole for the next boot
// instead of being emptied in place.
void RemoveUpdatePackage(Context& ctx);

}  // namespace shell
}  // namespace qelm
