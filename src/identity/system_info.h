#pragma once

#include "core/shell_state.h"

namespace qelm::identity {

inline constexpr char16_t kMacChangeFile[] = u"\\flashdisk\\K3_SysInfo\\K3MacAddr";
inline constexpr char16_t kMacChangeFolder[] = u"\\flashdisk\\K3_SysInfo";
inline constexpr char16_t kSysInfoPattern[] = u"\\NAND\\K3_*.sys";

// Reconciles serial number and MAC address between the TOC and the identity files.
void CheckSystemInfo(Context& ctx);

}  // namespace qelm::identity
