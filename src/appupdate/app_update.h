#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

// Applies the application data of the update to "\NAND"; 1 for success.
int CopyAPPFiles(Context& ctx, int kind);

}  // namespace appupdate
}  // namespace qelm
