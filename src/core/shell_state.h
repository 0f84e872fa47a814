// The single record of one run of the shell, and the context every routine receives.
//
// A run owns exactly one ShellState; nothing else in the core keeps state between calls. Tests
// build a fresh one per boot, so every boot starts from the values a freshly loaded program has.
//
// Names. The members and the routines of the core carry the names the device's debug log prints
// ("g_ImageType: 0x%x", "CopyAPPFiles: gdwAppFolderFlag 0x%X", "TOC_Read", "IsExistAPPS"), so
// that a real device's log, the simulation's trace and this code can be read side by side; they
// keep their historic spelling, "CopyAPPFiles" and "gdwAppFolderFlag" among it. The prefixes tell
// the type the member had when it was a global: g_ a global (today a member of this record), dw a
// 32-bit word, n a signed integer, uc a byte, qw a 64-bit count, b a truth value, p a pointer, h
// a handle, sz a zero-terminated string; gdw is g_dw without its underscore. Where they mislead:
// g_hBraille is an owner of the handle (File), which closes it, not a raw handle; g_szUpdateDir
// and g_szImagePath are path buffers that refuse what does not fit, not bare arrays; g_bEbootUpdate
// is the 32-bit word the flash driver writes, not a bool. Members added since are named plainly
// (manifest), as new ones are.
//
// Who sets each member and who reads it (the routines named are the public ones; their helpers
// in the same file do the work):
//   g_dwLaunchAddr      set by LoadBinImage (the terminating record); read by UpdateSystemImage,
//                       which hands it to WriteNK, and by qelmtool check
//   g_dwNkImageIndex    set by nobody (3, the OS slot); read by TOC_Read, TOC_Write, WriteNK, and
//                       by qelmtool map and check
//   g_nLastPercent      set and read by CopyProgressRoutine, so that a percentage is shown once
//   g_hBraille          opened and closed by CopyAPPFiles; written to by CopyProgressRoutine and
//                       ShowBrailleProgress
//   g_pBootCfg          set by TOC_Read, TOC_Init and CheckSystemInfo (always to &g_TOC.bootCfg);
//                       read by TOC_Dump, CheckSystemInfo and SaveSysInfoBeforeTocWrite
//   g_szUpdateDir       set by UpdateSystemImage; read by its bootloader and OS image steps and by
//                       DeleteImagesOfKind
//   g_TOC               filled by TOC_Read (from the flash) or TOC_Init (the defaults); changed by
//                       WriteNK (the OS slot) and CheckSystemInfo (serial and MAC); stored by
//                       TOC_Write; read by TOC_Dump, the probe's flash step, and by qelmtool map,
//                       check and try (the snapshot of the TOC)
//   g_szImagePath       set by UpdateSystemImage (the pattern, then FindNewestImage's choice) and
//                       by qelmtool check; read by LoadBinImage and WriteEBootImage, and handed
//                       by UpdateSystemImage to CheckCRCFile, CheckImageSignature and
//                       DeleteImagesOfKind
//   g_bEbootUpdate      set by UpdateSystemImage (the flash driver's answer); read by it to
//                       decide on the bootloader
//   g_dwImageStart      set by LoadBinImage (the BIN header); read by it to place the records, by
//   g_dwImageLen        UpdateSystemImage, which hands them to WriteNK, and by qelmtool check
//   g_ImageType         set by TOC_Read; read only by its own trace line
//   g_ProcInfo          set by RunProcess; read by nobody (the shell never waits for a program)
//   gdwAppFolderFlag    set by IsExistAPPS; read by CopyAPPFiles and by qelmtool check
//   g_ucBootKeyStat     set by QueryBootKey (the power driver's answer); read by QelmShellMain
//   g_qwTotalBytes      set by CopyAPPFiles (the size of the tree to copy); read by
//                       CopyProgressRoutine and by qelmtool check
//   g_qwCopiedBytes     set to 0 by CopyAPPFiles; added to and read by CopyProgressRoutine
//   g_qwLastTransferred set to 0 by CopyAPPFiles; set and read by CopyProgressRoutine
//   manifest            set and cleared by AcceptUpdatePackage and ReleaseUpdatePackage; read by
//                       the checks of signature/listed_files.h while the updates run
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

namespace signature {
class PackageManifest;
}  // namespace signature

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
        g_qwLastTransferred(0),
        manifest(NULL) {}

  uint32_t g_dwLaunchAddr;       // launch address, from the terminating record
  uint32_t g_dwNkImageIndex;     // OS image slot of the TOC
  int32_t g_nLastPercent;        // last percentage computed by the copy callback
  File g_hBraille;               // "BRL1:" while the application update runs
  toc::BootCfg* g_pBootCfg;      // &g_TOC.bootCfg once a TOC is in memory
  PathBuffer g_szUpdateDir;      // OS update folder
  toc::TocPage g_TOC;            // in-memory TOC page
  PathBuffer g_szImagePath;      // image pattern, then the chosen image file
  uint32_t g_bEbootUpdate;       // bootloader update enabled (flash driver)
  uint32_t g_dwImageStart;       // from the BIN header
  uint32_t g_dwImageLen;         // from the BIN header
  uint32_t g_ImageType;          // OS slot image type as read (traced only)
  uint32_t g_bImageInPlace;      // the OS image found was in place already, nothing written
  ProcessInfo g_ProcInfo;        // last program start
  uint32_t gdwAppFolderFlag;     // application folders in the update
  uint8_t g_ucBootKeyStat;       // boot key status from the power driver
  uint64_t g_qwTotalBytes;       // application data to copy
  uint64_t g_qwCopiedBytes;      // copied so far
  uint64_t g_qwLastTransferred;  // last count reported for the current file
  // The signed list the package is held to while the updates use it; null when the device
  // holds no update key, and outside the updates.
  signature::PackageManifest* manifest;

 private:
  // g_pBootCfg points into g_TOC, so the record must never be copied.
  QELM_NON_COPYABLE(ShellState);
};

// What every routine of the core works with: the platform and the run's state.
struct Context {
  Platform& pf;
  ShellState& st;
};

}  // namespace qelm
