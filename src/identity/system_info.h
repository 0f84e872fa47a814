#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace identity {

const Char16 kMacChangeFile[] = QTEXT("\\flashdisk\\K3_SysInfo\\K3MacAddr");
const Char16 kMacChangeFolder[] = QTEXT("\\flashdisk\\K3_SysInfo");
const Char16 kSysInfoPattern[] = QTEXT("\\NAND\\K3_*.sys");

// Reconciles serial number and MAC address between the TOC and the identity files.
void CheckSystemInfo(Context& ctx);

}  // namespace identity
}  // namespace qelm
