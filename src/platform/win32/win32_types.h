// Conversions between the interface's types and those of the Win32 API, for the backend's
// sources only (this header includes <windows.h>).
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

#include "platform/platform.h"

namespace qelm::pf::win32 {

// UTF-16 text crosses the boundary without conversion: on Windows wchar_t is one UTF-16 code unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a UTF-16 code unit");
// The cancel flag of a copy is passed through as the API's BOOL.
static_assert(std::is_same_v<BOOL, int>, "BOOL must be int");
// Handles travel as integers of pointer width.
static_assert(sizeof(HANDLE) == sizeof(RawHandle), "a handle must fit a RawHandle");

// The interface's constants are the API's own values.
static_assert(kGenericRead == GENERIC_READ && kGenericWrite == GENERIC_WRITE);
static_assert(kShareRead == FILE_SHARE_READ && kShareWrite == FILE_SHARE_WRITE);
static_assert(kCreateNew == CREATE_NEW && kCreateAlways == CREATE_ALWAYS &&
              kOpenExisting == OPEN_EXISTING && kOpenAlways == OPEN_ALWAYS &&
              kTruncateExisting == TRUNCATE_EXISTING);
static_assert(kAttrReadOnly == FILE_ATTRIBUTE_READONLY &&
              kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kAttrArchive == FILE_ATTRIBUTE_ARCHIVE && kAttrNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(kFileBegin == FILE_BEGIN && kFileCurrent == FILE_CURRENT && kFileEnd == FILE_END);
static_assert(kCopyFileFailIfExists == COPY_FILE_FAIL_IF_EXISTS &&
              kCopyFileRestartable == COPY_FILE_RESTARTABLE);
static_assert(kProgressContinue == PROGRESS_CONTINUE &&
              kCallbackChunkFinished == CALLBACK_CHUNK_FINISHED &&
              kCallbackStreamSwitch == CALLBACK_STREAM_SWITCH);
static_assert(
    kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
    kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorInvalidHandle == ERROR_INVALID_HANDLE &&
    kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY && kErrorNoMoreFiles == ERROR_NO_MORE_FILES &&
    kErrorGenFailure == ERROR_GEN_FAILURE && kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
    kErrorFileExists == ERROR_FILE_EXISTS && kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
    kErrorDirNotEmpty == ERROR_DIR_NOT_EMPTY && kErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
    kErrorFilenameTooLong == ERROR_FILENAME_EXCED_RANGE &&
    kErrorNotSupported == ERROR_NOT_SUPPORTED);
static_assert(kMaxPath == MAX_PATH);

inline const wchar_t* Wide(const char16_t* s) {
  return reinterpret_cast<const wchar_t*>(s);
}
inline wchar_t* Wide(char16_t* s) {
  return reinterpret_cast<wchar_t*>(s);
}

inline HANDLE ToHandle(RawHandle h) {
  return reinterpret_cast<HANDLE>(h);
}
inline RawHandle FromHandle(HANDLE h) {
  return reinterpret_cast<RawHandle>(h);
}

// Copies a zero-terminated UTF-16 name into a fixed array, cutting it to fit and terminating it.
template <std::size_t N>
void CopyName(char16_t (&to)[N], const wchar_t* from, std::size_t fromCapacity) {
  std::size_t i = 0;
  for (; i + 1 < N && i < fromCapacity && from[i] != 0; ++i) to[i] = static_cast<char16_t>(from[i]);
  for (; i < N; ++i) to[i] = 0;
}

}  // namespace qelm::pf::win32
