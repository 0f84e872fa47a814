// The platform interface over the real Win32 API, in the subset that Windows CE 6.0 and desktop
// Windows share. Each call is a thin mapping: the interface already uses the API's own numeric
// values, so arguments pass straight through and only the types are converted.
//
// The storage manager exists only on Windows CE; elsewhere its calls fail with
// ERROR_NOT_SUPPORTED. This header includes no platform header, so that nothing of <windows.h>
// leaks into the programs that create the platform.
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace win32 {

class Win32Platform : public Platform {
 public:
  Win32Platform() : tee_(kInvalidHandle), keys_(NULL), keyCount_(0) {}
  // A platform that answers keyCount update keys from keys, a table that outlives it (the one
  // the build compiles in: update_key_table.h).
  Win32Platform(const UpdateKey* keys, uint32_t keyCount)
      : tee_(kInvalidHandle), keys_(keys), keyCount_(keyCount) {}
  ~Win32Platform();

  // Also appends every debug line, as UTF-8, to the file at path (created when missing). Meant
  // for runs under test, where the debug output is hard to reach; the device never uses it.
  // Returns 0 when the file cannot be opened; the debug output itself is unaffected.
  int TeeDebugOutput(const Char16* path);

  RawHandle createFile(const Char16* name, uint32_t access, uint32_t share, uint32_t disposition,
                       uint32_t flagsAndAttributes) QELM_OVERRIDE;
  int readFile(RawHandle file, void* buffer, uint32_t bytesToRead,
               uint32_t* bytesRead) QELM_OVERRIDE;
  int writeFile(RawHandle file, const void* buffer, uint32_t bytesToWrite,
                uint32_t* bytesWritten) QELM_OVERRIDE;
  uint32_t setFilePointer(RawHandle file, int32_t distance, int32_t* distanceHigh,
                          uint32_t moveMethod) QELM_OVERRIDE;
  uint32_t getFileSize(RawHandle file, uint32_t* high) QELM_OVERRIDE;
  int closeHandle(RawHandle handle) QELM_OVERRIDE;
  int deviceIoControl(RawHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                      uint32_t outSize, uint32_t* bytesReturned) QELM_OVERRIDE;

  RawHandle findFirstFile(const Char16* pattern, FindData* data) QELM_OVERRIDE;
  int findNextFile(RawHandle search, FindData* data) QELM_OVERRIDE;
  int findClose(RawHandle search) QELM_OVERRIDE;

  int copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress, void* context,
                 int* cancel, uint32_t copyFlags) QELM_OVERRIDE;
  int moveFile(const Char16* from, const Char16* to) QELM_OVERRIDE;
  int deleteFile(const Char16* path) QELM_OVERRIDE;
  int setFileAttributes(const Char16* path, uint32_t attributes) QELM_OVERRIDE;
  int createDirectory(const Char16* path) QELM_OVERRIDE;
  int removeDirectory(const Char16* path) QELM_OVERRIDE;
  uint32_t getLastError() QELM_OVERRIDE;

  RawHandle openStore(const Char16* deviceName) QELM_OVERRIDE;
  RawHandle findFirstPartition(RawHandle store, PartitionInfo* info) QELM_OVERRIDE;
  int findClosePartition(RawHandle search) QELM_OVERRIDE;
  int closeStore(RawHandle store) QELM_OVERRIDE;

  int createProcess(const Char16* image, const Char16* commandLine,
                    ProcessInfo* info) QELM_OVERRIDE;
  int playSound(const Char16* wavPath) QELM_OVERRIDE;
  void sleep(uint32_t milliseconds) QELM_OVERRIDE;
  void getLocalTime(LocalTime* time) QELM_OVERRIDE;

  int getUpdateKey(uint32_t index, UpdateKey* key) QELM_OVERRIDE;

  void* heapAlloc(size_t bytes) QELM_OVERRIDE;
  void* heapAllocZeroed(size_t bytes) QELM_OVERRIDE;
  void heapFree(void* block) QELM_OVERRIDE;

  int multiByteToWideChar(const char* src, int srcLen, Char16* dst, int dstLen) QELM_OVERRIDE;

  void outputDebugString(const Char16* text) QELM_OVERRIDE;
  void outputDebugString8(const char* text) QELM_OVERRIDE;

 private:
  void TeeLine(const Char16* text);

  QELM_NON_COPYABLE(Win32Platform);

  RawHandle tee_;  // the optional copy of the debug output
  const UpdateKey* keys_;
  uint32_t keyCount_;
};

}  // namespace win32
}  // namespace qelm
