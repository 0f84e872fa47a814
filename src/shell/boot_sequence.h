#pragma once

#include "core/shell_state.h"

namespace qelm::shell {

// The entry routine: one whole boot. Returns 0 on every path.
int QelmShellMain(Context& ctx);

}  // namespace qelm::shell
