// Files, stream drivers, directory search and whole-file operations over the Win32 API.
#include "platform/win32/copy_progress_relay.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_types.h"

namespace qelm::pf::win32 {

namespace {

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
  const auto* relay = static_cast<const ProgressRelay*>(data);
  return relay->fn(totalFileSize.QuadPart, totalBytesTransferred.QuadPart, streamSize.QuadPart,
                   streamBytesTransferred.QuadPart, streamNumber, callbackReason,
                   FromHandle(sourceFile), FromHandle(destinationFile), relay->context);
}

RawHandle Win32Platform::createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition, std::uint32_t flagsAndAttributes) {
  return FromHandle(
      CreateFileW(Wide(name), access, share, nullptr, disposition, flagsAndAttributes, nullptr));
}

// The API wants the count pointers whenever no overlapped structure is given (desktop Windows
// faults without them, Windows CE accepts null), so a local stands in when the caller passes
// none.
int Win32Platform::readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
                            std::uint32_t* bytesRead) {
  DWORD done = 0;
  const BOOL ok = ReadFile(ToHandle(file), buffer, bytesToRead, &done, nullptr);
  if (bytesRead != nullptr) *bytesRead = done;
  return ok;
}

int Win32Platform::writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                             std::uint32_t* bytesWritten) {
  DWORD done = 0;
  const BOOL ok = WriteFile(ToHandle(file), buffer, bytesToWrite, &done, nullptr);
  if (bytesWritten != nullptr) *bytesWritten = done;
  return ok;
}

std::uint32_t Win32Platform::setFilePointer(RawHandle file, std::int32_t distance,
                                            std::int32_t* distanceHigh, std::uint32_t moveMethod) {
  LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
  const DWORD low = SetFilePointer(ToHandle(file), distance,
                                   distanceHigh != nullptr ? &high : nullptr, moveMethod);
  if (distanceHigh != nullptr) *distanceHigh = high;
  return low;
}

std::uint32_t Win32Platform::getFileSize(RawHandle file, std::uint32_t* high) {
  DWORD sizeHigh = 0;
  const DWORD low = GetFileSize(ToHandle(file), high != nullptr ? &sizeHigh : nullptr);
  if (high != nullptr) *high = sizeHigh;
  return low;
}

int Win32Platform::closeHandle(RawHandle handle) {
  return CloseHandle(ToHandle(handle));
}

int Win32Platform::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                   std::uint32_t inSize, void* out, std::uint32_t outSize,
                                   std::uint32_t* bytesReturned) {
  DWORD returned = 0;
  // The API takes the input buffer as non-const but does not write to it.
  const BOOL ok = DeviceIoControl(ToHandle(device), code, const_cast<void*>(in), inSize, out,
                                  outSize, &returned, nullptr);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok;
}

RawHandle Win32Platform::findFirstFile(const char16_t* pattern, FindData* data) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Wide(pattern), &found);
  if (FromHandle(search) != kInvalidHandle) ToFindData(found, data);
  return FromHandle(search);
}

int Win32Platform::findNextFile(RawHandle search, FindData* data) {
  WIN32_FIND_DATAW found{};
  const BOOL ok = FindNextFileW(ToHandle(search), &found);
  if (ok) ToFindData(found, data);
  return ok;
}

int Win32Platform::findClose(RawHandle search) {
  return FindClose(ToHandle(search));
}

int Win32Platform::copyFileEx(const char16_t* source, const char16_t* target,
                              CopyProgressFn progress, void* context, int* cancel,
                              std::uint32_t copyFlags) {
  ProgressRelay relay{progress, context};
  return CopyFileExW(Wide(source), Wide(target), progress != nullptr ? RelayCopyProgress : nullptr,
                     progress != nullptr ? &relay : nullptr, cancel, copyFlags);
}

int Win32Platform::moveFile(const char16_t* from, const char16_t* to) {
  return MoveFileW(Wide(from), Wide(to));
}

int Win32Platform::deleteFile(const char16_t* path) {
  return DeleteFileW(Wide(path));
}

int Win32Platform::setFileAttributes(const char16_t* path, std::uint32_t attributes) {
  return SetFileAttributesW(Wide(path), attributes);
}

int Win32Platform::createDirectory(const char16_t* path) {
  return CreateDirectoryW(Wide(path), nullptr);
}

int Win32Platform::removeDirectory(const char16_t* path) {
  return RemoveDirectoryW(Wide(path));
}

std::uint32_t Win32Platform::getLastError() {
  return GetLastError();
}

}  // namespace qelm::pf::win32
