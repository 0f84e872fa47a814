#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

// The entry routine: one whole boot. Returns 0 on every path.
int QelmShellMain(Context& ctx);

}  // namespace shell
}  // namespace qelm
