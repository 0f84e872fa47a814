// The storage manager. It exists only on Windows CE; on desktop Windows every call fails the way
// a missing service does, so that the shell's partition check ends at its first step.
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_types.h"

#ifdef UNDER_CE
#include <storemgr.h>
#include <string.h>
#endif

namespace qelm {
namespace win32 {

#ifdef UNDER_CE

RawHandle Win32Platform::openStore(const Char16* deviceName) {
  return FromHandle(OpenStore(deviceName));
}

RawHandle Win32Platform::findFirstPartition(RawHandle store, PartitionInfo* info) {
  PARTINFO part;
  memset(&part, 0, sizeof(part));
  part.cbSize = sizeof(part);
  const HANDLE search = FindFirstPartition(ToHandle(store), &part);
  if (FromHandle(search) != kInvalidHandle) {
    CopyName(info->partitionName, part.szPartitionName, PARTITIONNAMESIZE);
    CopyName(info->fileSystem, part.szFileSys, FILESYSNAMESIZE);
    info->numSectors = part.snNumSectors;
  }
  return FromHandle(search);
}

int Win32Platform::findClosePartition(RawHandle search) {
  return FindClosePartition(ToHandle(search));
}

// A store handle is an ordinary kernel handle.
int Win32Platform::closeStore(RawHandle store) {
  return CloseHandle(ToHandle(store));
}

#else  // desktop Windows

RawHandle Win32Platform::openStore(const Char16*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return kInvalidHandle;
}

RawHandle Win32Platform::findFirstPartition(RawHandle, PartitionInfo*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return kInvalidHandle;
}

// No store or partition search can have been handed out here.
int Win32Platform::findClosePartition(RawHandle) {
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int Win32Platform::closeStore(RawHandle) {
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

#endif

}  // namespace win32
}  // namespace qelm
