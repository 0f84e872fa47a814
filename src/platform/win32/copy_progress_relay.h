// The bridge from the API's copy-progress routine to the interface's: the API hands its
// callback one context pointer, which carries the interface's routine and its own context.
#pragma once

#include "platform/win32/win32_types.h"

namespace qelm {
namespace win32 {

struct ProgressRelay {
  CopyProgressFn fn;
  void* context;
};

// An LPPROGRESS_ROUTINE; data points to a ProgressRelay. Every argument is passed on in the
// same order, the 64-bit counts as signed integers and the handles as raw handles.
DWORD CALLBACK RelayCopyProgress(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                 LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred,
                                 DWORD streamNumber, DWORD callbackReason, HANDLE sourceFile,
                                 HANDLE destinationFile, LPVOID data);

}  // namespace win32
}  // namespace qelm
