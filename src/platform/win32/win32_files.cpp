// Files, stream drivers, directory search and whole-file operations over the Win32 API.
#include <string.h>

#include "platform/win32/copy_progress_relay.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_types.h"

namespace qelm {
namespace win32 {

namespace {

// CopyName fills the rest of the name array with zeros, so a FindData reused through a whole
// search keeps no tail of a longer earlier name.
void ToFindData(const WIN32_FIND_DATAW& from, FindData* to) {
  to->attributes = from.dwFileAttributes;
  to->sizeHigh = from.nFileSizeHigh;
  to->sizeLow = from.nFileSizeLow;
  CopyName(to->name, from.cFileName, MAX_PATH);
}

}  // namespace

DWORD CALLBACK RelayCopyProgress(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                 LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred,
                                 DWORD streamNumber, DWORD callbackReason, HANDLE sourceFile,
                                 HANDLE destinationFile, LPVOID data) {
  const ProgressRelay* relay = static_cast<const ProgressRelay*>(data);
  // fn needs no null test because copyFileEx installs this routine only when it was given one. The
  // result goes straight back to the API, which reads it as the decision to go on with the copy or
  // end it.
  return relay->fn(totalFileSize.QuadPart, totalBytesTransferred.QuadPart, streamSize.QuadPart,
                   streamBytesTransferred.QuadPart, streamNumber, callbackReason,
                   FromHandle(sourceFile), FromHandle(destinationFile), relay->context);
}

RawHandle Win32Platform::createFile(const Char16* name, uint32_t access, uint32_t share,
                                    uint32_t disposition, uint32_t flagsAndAttributes) {
  // A failed open comes back as the API's invalid handle value, not as null, so callers compare
  // with kInvalidHandle.
  return FromHandle(CreateFileW(name, access, share, NULL, disposition, flagsAndAttributes, NULL));
}

// The API wants the count pointers whenever no overlapped structure is given (desktop Windows
// faults without them, Windows CE accepts null), so a local stands in when the caller passes
// none.
int Win32Platform::readFile(RawHandle file, void* buffer, uint32_t bytesToRead,
                            uint32_t* bytesRead) {
  DWORD done = 0;
  const BOOL ok = ReadFile(ToHandle(file), buffer, bytesToRead, &done, NULL);
  // The count is stored on failure too. A read at the end of a file succeeds with a count of 0, so
  // the return value alone does not show the end.
  if (bytesRead != NULL) *bytesRead = done;
  return ok;
}

int Win32Platform::writeFile(RawHandle file, const void* buffer, uint32_t bytesToWrite,
                             uint32_t* bytesWritten) {
  DWORD done = 0;
  const BOOL ok = WriteFile(ToHandle(file), buffer, bytesToWrite, &done, NULL);
  if (bytesWritten != NULL) *bytesWritten = done;
  return ok;
}

uint32_t Win32Platform::setFilePointer(RawHandle file, int32_t distance, int32_t* distanceHigh,
                                       uint32_t moveMethod) {
  // The high half is both input and output. With it, the distance is one signed 64-bit number: one
  // byte back needs -1 in both halves, while distance -1 with a high half of 0 means 4294967295
  // bytes forward. Without it, distance is a signed 32-bit number by itself.
  LONG high = distanceHigh != NULL ? *distanceHigh : 0;
  const DWORD low =
      SetFilePointer(ToHandle(file), distance, distanceHigh != NULL ? &high : NULL, moveMethod);
  if (distanceHigh != NULL) *distanceHigh = high;
  return low;
}

uint32_t Win32Platform::getFileSize(RawHandle file, uint32_t* high) {
  DWORD sizeHigh = 0;
  // A file of 5368709120 bytes gives 1 in the high half and returns 1073741824.
  const DWORD low = GetFileSize(ToHandle(file), high != NULL ? &sizeHigh : NULL);
  if (high != NULL) *high = sizeHigh;
  return low;
}

int Win32Platform::closeHandle(RawHandle handle) {
  return CloseHandle(ToHandle(handle));
}

int Win32Platform::deviceIoControl(RawHandle device, uint32_t code, const void* in, uint32_t inSize,
                                   void* out, uint32_t outSize, uint32_t* bytesReturned) {
  DWORD returned = 0;
  // The API takes the input buffer as non-const but does not write to it.
  const BOOL ok = DeviceIoControl(ToHandle(device), code, const_cast<void*>(in), inSize, out,
                                  outSize, &returned, NULL);
  if (bytesReturned != NULL) *bytesReturned = returned;
  return ok;
}

RawHandle Win32Platform::findFirstFile(const Char16* pattern, FindData* data) {
  WIN32_FIND_DATAW found;
  memset(&found, 0, sizeof(found));
  const HANDLE search = FindFirstFileW(pattern, &found);
  // Success already delivers the first match, so a caller uses data before it asks findNextFile
  // for more. On failure data stays untouched.
  if (FromHandle(search) != kInvalidHandle) ToFindData(found, data);
  return FromHandle(search);
}

int Win32Platform::findNextFile(RawHandle search, FindData* data) {
  WIN32_FIND_DATAW found;
  memset(&found, 0, sizeof(found));
  // The end of the listing also returns 0; only getLastError, with kErrorNoMoreFiles, tells it
  // from a real failure.
  const BOOL ok = FindNextFileW(ToHandle(search), &found);
  if (ok) ToFindData(found, data);
  return ok;
}

int Win32Platform::findClose(RawHandle search) {
  return FindClose(ToHandle(search));
}

int Win32Platform::copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress,
                              void* context, int* cancel, uint32_t copyFlags) {
  // The relay can live on the stack because CopyFileExW returns only after the copy has ended, and
  // with it the last callback. Without a progress routine the API gets null for both pointers, and
  // the relay is not used.
  ProgressRelay relay;
  relay.fn = progress;
  relay.context = context;
  return CopyFileExW(source, target, progress != NULL ? RelayCopyProgress : NULL,
                     progress != NULL ? &relay : NULL, cancel, copyFlags);
}

int Win32Platform::moveFile(const Char16* from, const Char16* to) {
  return MoveFileW(from, to);
}

int Win32Platform::deleteFile(const Char16* path) {
  return DeleteFileW(path);
}

int Win32Platform::setFileAttributes(const Char16* path, uint32_t attributes) {
  return SetFileAttributesW(path, attributes);
}

int Win32Platform::createDirectory(const Char16* path) {
  return CreateDirectoryW(path, NULL);
}

int Win32Platform::removeDirectory(const Char16* path) {
  return RemoveDirectoryW(path);
}

// The value belongs to the calling thread and later API calls may replace it, so it has to be
// asked for right after the call that failed.
uint32_t Win32Platform::getLastError() {
  return GetLastError();
}

}  // namespace win32
}  // namespace qelm
