// The platform interface over the real Win32 API, in the subset that Windows CE 6.0 and desktop
// Windows share. Each call is a thin mapping: the interface already uses the API's own numeric
// values, so arguments pass straight through and only the types are converted.
//
// The storage manager exists only on Windows CE; elsewhere its calls fail with
// ERROR_NOT_SUPPORTED. This header includes no platform header, so that nothing of <windows.h>
// leaks into the programs that create the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace qelm::pf::win32 {

class Win32Platform final : public Platform {
 public:
  Win32Platform() = default;
  ~Win32Platform() override;

  // Also appends every debug line, as UTF-8, to the file at path (created when missing). Meant
  // for runs under test, where the debug output is hard to reach; the device never uses it.
  // Returns 0 when the file cannot be opened; the debug output itself is unaffected.
  int TeeDebugOutput(const char16_t* path);

  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flagsAndAttributes) override;
  int readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
               std::uint32_t* bytesRead) override;
  int writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                std::uint32_t* bytesWritten) override;
  std::uint32_t setFilePointer(RawHandle file, std::int32_t distance, std::int32_t* distanceHigh,
                               std::uint32_t moveMethod) override;
  std::uint32_t getFileSize(RawHandle file, std::uint32_t* high) override;
  int closeHandle(RawHandle handle) override;
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;

  RawHandle findFirstFile(const char16_t* pattern, FindData* data) override;
  int findNextFile(RawHandle search, FindData* data) override;
  int findClose(RawHandle search) override;

  int copyFileEx(const char16_t* source, const char16_t* target, CopyProgressFn progress,
                 void* context, int* cancel, std::uint32_t copyFlags) override;
  int moveFile(const char16_t* from, const char16_t* to) override;
  int deleteFile(const char16_t* path) override;
  int setFileAttributes(const char16_t* path, std::uint32_t attributes) override;
  int createDirectory(const char16_t* path) override;
  int removeDirectory(const char16_t* path) override;
  std::uint32_t getLastError() override;

  RawHandle openStore(const char16_t* deviceName) override;
  RawHandle findFirstPartition(RawHandle store, PartitionInfo* info) override;
  int findClosePartition(RawHandle search) override;
  int closeStore(RawHandle store) override;

  int createProcess(const char16_t* image, const char16_t* commandLine, ProcessInfo* info) override;
  int playSound(const char16_t* wavPath) override;
  void sleep(std::uint32_t milliseconds) override;
  void getLocalTime(LocalTime* time) override;

  void* heapAlloc(std::size_t bytes) override;
  void heapFree(void* block) override;

  int multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) override;

  void outputDebugString(const char16_t* text) override;
  void outputDebugString8(const char* text) override;

 private:
  void TeeLine(const char16_t* text);

  RawHandle tee_ = kInvalidHandle;  // the optional copy of the debug output
};

}  // namespace qelm::pf::win32
