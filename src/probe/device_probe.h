// The drivers' part of the platform probe.
#pragma once

#include "core/shell_state.h"
#include "probe/probe_report.h"

namespace qelm {
namespace probe {

// The drivers and the storage manager, asked what the shell asks them that changes nothing: the
// flash driver's bootloader-update answer, block states and TOC page, the power driver's boot key,
// the first partition of the store.
void ProbeDevices(Context& ctx, Report& report);

}  // namespace probe
}  // namespace qelm
