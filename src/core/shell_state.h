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

#include <cstdint>

#include "core/toc_page.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/platform.h"

namespace qelm {

struct ShellState {
  ShellState() = default;
  // g_pBootCfg points into g_TOC, so the record must never be copied.
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  std::uint32_t g_dwLaunchAddr = 0x8022C490;  // launch address, from the terminating record
  std::uint32_t g_dwNkImageIndex = 3;         // OS image slot of the TOC
  std::int32_t g_nLastPercent = -1;           // last percentage computed by the copy callback
  pf::File g_hBraille;                        // "BRL1:" while the application update runs
  toc::BootCfg* g_pBootCfg = nullptr;         // &g_TOC.bootCfg once a TOC is in memory
  PathBuffer g_szUpdateDir;                   // OS update folder
  toc::TocPage g_TOC{};                       // in-memory TOC page
  PathBuffer g_szImagePath;                   // image pattern, then the chosen image file
  std::uint32_t g_bEbootUpdate = 0;           // bootloader update enabled (flash driver)
  std::uint32_t g_dwImageStart = 0;           // from the BIN header
  std::uint32_t g_dwImageLen = 0;             // from the BIN header
  std::uint32_t g_ImageType = 0;              // OS slot image type as read (traced only)
  pf::ProcessInfo g_ProcInfo{};               // last program start
  std::uint32_t gdwAppFolderFlag = 0;         // application folders in the update
  std::uint8_t g_ucBootKeyStat = 0;           // boot key status from the power driver
  std::uint64_t g_qwTotalBytes = 0;           // application data to copy
  std::uint64_t g_qwCopiedBytes = 0;          // copied so far
  std::uint64_t g_qwLastTransferred = 0;      // last count reported for the current file
};

// What every routine of the core works with: the platform and the run's state.
struct Context {
  pf::Platform& pf;
  ShellState& st;
};

}  // namespace qelm
