// The single record of one run of the shell, and the context every routine receives.
//
// A run owns exactly one ShellState; nothing else in the core keeps state between calls. Tests
// build a fresh one per boot, so every boot starts from the values a freshly loaded program has.
//
// Truth values. The routines whose results are the device's integer truth values return int, 1
// for success and 0 for failure, and their callers test for zero: the flash wrappers (Nand*),
// the TOC routines (TOC_*, IsKnownImageSignature), IsExistImageFile, UpdateSystemImage,
// IsExistAPPS, CopyAPPFiles, CopyExeFile, CheckExeFile, DeleteAllFile, DevicePowerControl,
// FileOpenable and RunProcess. The routines that answer true or false (FileExists,
// WaitForStorageRoot, CheckCRCFile, CheckImageSignature, LoadBinImage, WriteEBootImage, WriteNK)
// and every internal helper return bool. A platform call's integer result is tested for zero
// where it is made and goes no further as an int.
#pragma once

#include "core/toc_page.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {

struct ShellState {
  ShellState()
      : g_dwLaunchAddr(0x8022C490),
        g_dwNkImageIndex(3),
        g_nLastPercent(-1),
        g_pBootCfg(NULL),
        g_TOC(),
        g_bEbootUpdate(0),
        g_dwImageStart(0),
        g_dwImageLen(0),
        g_ImageType(0),
        g_bImageInPlace(0),
        gdwAppFolderFlag(0),
        g_ucBootKeyStat(0),
        g_qwTotalBytes(0),
        g_qwCopiedBytes(0),
        g_qwLastTransferred(0) {}

  uint32_t g_dwLaunchAddr;       // launch address, from the terminating record
  uint32_t g_dwNkImageIndex;     // OS image slot of the TOC
  int32_t g_nLastPercent;        // last percentage computed by the copy callback
  pf::File g_hBraille;           // "BRL1:" while the application update runs
  toc::BootCfg* g_pBootCfg;      // &g_TOC.bootCfg once a TOC is in memory
  PathBuffer g_szUpdateDir;      // OS update folder
  toc::TocPage g_TOC;            // in-memory TOC page
  PathBuffer g_szImagePath;      // image pattern, then the chosen image file
  uint32_t g_bEbootUpdate;       // bootloader update enabled (flash driver)
  uint32_t g_dwImageStart;       // from the BIN header
  uint32_t g_dwImageLen;         // from the BIN header
  uint32_t g_ImageType;          // OS slot image type as read (traced only)
  uint32_t g_bImageInPlace;      // the OS image found was in place already, nothing written
  pf::ProcessInfo g_ProcInfo;    // last program start
  uint32_t gdwAppFolderFlag;     // application folders in the update
  uint8_t g_ucBootKeyStat;       // boot key status from the power driver
  uint64_t g_qwTotalBytes;       // application data to copy
  uint64_t g_qwCopiedBytes;      // copied so far
  uint64_t g_qwLastTransferred;  // last count reported for the current file

 private:
  // g_pBootCfg points into g_TOC, so the record must never be copied.
  QELM_NON_COPYABLE(ShellState);
};

// What every routine of the core works with: the platform and the run's state.
struct Context {
  pf::Platform& pf;
  ShellState& st;
};

}  // namespace qelm
