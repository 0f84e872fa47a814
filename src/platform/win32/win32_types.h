// Conversions between the interface's types and those of the Win32 API, for the backend's
// sources only (this header includes <windows.h>).
#pragma once

#include <windows.h>

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace win32 {

template <class A, class B>
struct SameType {
  enum { kValue = 0 };
};
template <class A>
struct SameType<A, A> {
  enum { kValue = 1 };
};

// UTF-16 text crosses the boundary without conversion: the interface's character is the API's.
QELM_STATIC_ASSERT((SameType<Char16, WCHAR>::kValue), "text is the API's UTF-16 text");
QELM_STATIC_ASSERT(sizeof(WCHAR) == 2, "wchar_t must be a UTF-16 code unit");
// The cancel flag of a copy is passed through as the API's BOOL.
QELM_STATIC_ASSERT((SameType<BOOL, int>::kValue), "BOOL must be int");
// Handles travel as integers of pointer width.
QELM_STATIC_ASSERT(sizeof(HANDLE) == sizeof(RawHandle), "a handle must fit a RawHandle");

// The interface's constants are the API's own values.
QELM_STATIC_ASSERT(kGenericRead == GENERIC_READ && kGenericWrite == GENERIC_WRITE, "access");
QELM_STATIC_ASSERT(kShareRead == FILE_SHARE_READ && kShareWrite == FILE_SHARE_WRITE, "sharing");
QELM_STATIC_ASSERT(kCreateNew == CREATE_NEW && kCreateAlways == CREATE_ALWAYS &&
                       kOpenExisting == OPEN_EXISTING && kOpenAlways == OPEN_ALWAYS &&
                       kTruncateExisting == TRUNCATE_EXISTING,
                   "creation dispositions");
QELM_STATIC_ASSERT(kAttrReadOnly == FILE_ATTRIBUTE_READONLY &&
                       kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                       kAttrArchive == FILE_ATTRIBUTE_ARCHIVE &&
                       kAttrNormal == FILE_ATTRIBUTE_NORMAL,
                   "file attributes");
QELM_STATIC_ASSERT(kFileBegin == FILE_BEGIN && kFileCurrent == FILE_CURRENT && kFileEnd == FILE_END,
                   "move methods");
QELM_STATIC_ASSERT(kCopyFileFailIfExists == COPY_FILE_FAIL_IF_EXISTS &&
                       kCopyFileRestartable == COPY_FILE_RESTARTABLE,
                   "copy flags");
QELM_STATIC_ASSERT(kProgressContinue == PROGRESS_CONTINUE &&
                       kCallbackChunkFinished == CALLBACK_CHUNK_FINISHED &&
                       kCallbackStreamSwitch == CALLBACK_STREAM_SWITCH,
                   "copy progress values");
QELM_STATIC_ASSERT(
    kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
        kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorInvalidHandle == ERROR_INVALID_HANDLE &&
        kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
        kErrorNoMoreFiles == ERROR_NO_MORE_FILES && kErrorGenFailure == ERROR_GEN_FAILURE &&
        kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
        kErrorFileExists == ERROR_FILE_EXISTS &&
        kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
        kErrorDirNotEmpty == ERROR_DIR_NOT_EMPTY && kErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
        kErrorFilenameTooLong == ERROR_FILENAME_EXCED_RANGE &&
        kErrorNotSupported == ERROR_NOT_SUPPORTED,
    "error codes");
QELM_STATIC_ASSERT(kMaxPath == MAX_PATH, "path length");

inline HANDLE ToHandle(RawHandle h) {
  return reinterpret_cast<HANDLE>(h);
}
inline RawHandle FromHandle(HANDLE h) {
  return reinterpret_cast<RawHandle>(h);
}

// Copies a zero-terminated UTF-16 name into a fixed array, cutting it to fit and terminating it.
template <size_t N>
void CopyName(Char16 (&to)[N], const WCHAR* from, size_t fromCapacity) {
  size_t i = 0;
  for (; i + 1 < N && i < fromCapacity && from[i] != 0; ++i) to[i] = from[i];
  for (; i < N; ++i) to[i] = 0;
}

}  // namespace win32
}  // namespace qelm
