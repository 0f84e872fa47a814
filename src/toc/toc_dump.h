// The TOC in memory written to the trace, slot by slot.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace toc {

// Writes g_TOC to the trace; reads nothing outside the page.
void TOC_Dump(Context& ctx);

}  // namespace toc
}  // namespace qelm
