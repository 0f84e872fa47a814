#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace identity {

const Char16 kMacChangeFile[] = QTEXT("\\flashdisk\\K3_SysInfo\\K3MacAddr");
const Char16 kMacChangeFolder[] = QTEXT("\\flashdisk\\K3_SysInfo");
const Char16 kSysInfoPattern[] = QTEXT("\\NAND\\K3_*.sys");

// Reconciles serial number and MAC address between the TOC and the identity files.
void CheckSystemInfo(Context& ctx);

// Before the TOC block is erased: when the TOC in memory (g_pBootCfg) holds the serial and the
// MAC and a search shows that no sys-info file stands for them, the file is made from it. A
// power cut between the erase and the write then takes the TOC, but not the identity, which the
// next boot restores from the file.
void SaveSysInfoBeforeTocWrite(Context& ctx);

}  // namespace identity
}  // namespace qelm
