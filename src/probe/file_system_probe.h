// The file system's part of the platform probe: what files, folders, searches, copies, moves,
// sharing, handles and the services answer, tried in a scratch folder of the flash disk.
#pragma once

#include "core/shell_state.h"
#include "platform/portable.h"
#include "probe/probe_report.h"

namespace qelm {
namespace probe {

// Removed before and after the probe, with everything in it.
const Char16 kScratchFolder[] = QTEXT("\\flashdisk\\qelmprobe");

// Files, folders, searches, copies, moves, sharing, handles and the services, in kScratchFolder.
void ProbeFileSystem(Context& ctx, Report& report);

}  // namespace probe
}  // namespace qelm
