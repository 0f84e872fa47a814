// The platform of the shell on a developer's machine: the file system of DIR/fs, the simulated
// drivers, storage manager, processes, sound, clock and debug output of one simulated device.
// Return values and last-error codes are those of the device's platform API.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/platform.h"
#include "sim/device_model.h"
#include "sim/platform/device_path.h"
#include "sim/platform/handle_table.h"

namespace qelm::host {

class HostPlatform final : public Platform {
 public:
  // fsRoot is the canonical host path of DIR/fs.
  HostPlatform(sim::DeviceModel& device, std::filesystem::path fsRoot);
  ~HostPlatform() override;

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

  int getUpdateKey(std::uint32_t index, UpdateKey* key) override;

  void* heapAlloc(std::size_t bytes) override;
  void* heapAllocZeroed(std::size_t bytes) override;
  void heapFree(void* block) override;

  int multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) override;

  void outputDebugString(const char16_t* text) override;
  void outputDebugString8(const char* text) override;

  // End of the boot: violations for handles still open and heap blocks not freed.
  void ReportLeaks();
  // Releases every host resource still held (files, heap blocks).
  void ReleaseAll();

 private:
  // Helpers shared by the file-system calls (host_files.cpp).
  int Fail(std::uint32_t error);
  RawHandle FailHandle(std::uint32_t error);
  std::uint32_t FailWith(std::uint32_t error, std::uint32_t result);
  // Consults the fault plan for a file-system call; true (with the last error set) when the call
  // must fail. The power may have gone, in which case the device is dark.
  bool FsFault(const char* op, std::initializer_list<std::string_view> paths);
  // 0 when an open with this access and sharing may coexist with the handles open on the file,
  // else the error (32).
  std::uint32_t SharingConflict(const ResolvedPath& p, std::uint32_t access,
                                std::uint32_t share) const;
  // Gives a file with other host names a file of its own before it is changed (sim/own_file.h); the
  // handles open on it follow. False when that cannot be done.
  bool Unshare(const std::filesystem::path& host, bool keepContent);
  // Empties what the open handles of the file read ahead (host_objects.h).
  void RewindAll(const std::filesystem::path& host);
  // True when an open handle (or a holder) has the file, or anything below the folder, open.
  bool InUse(const ResolvedPath& p) const;
  // Both heap calls: the same fault plan and the same record of blocks.
  void* Allocate(std::size_t bytes, bool zeroed);
  RawHandle OpenDriver(const std::string& name);
  RawHandle OpenHostFile(const ResolvedPath& p, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t attributes, bool internal);

  sim::DeviceModel& dev_;
  PathResolver resolver_;
  HandleTable handles_;
  std::uint32_t lastError_ = 0;
  std::unordered_map<void*, std::size_t> heap_;
  std::uint32_t nextProcessId_ = 0x1000;
  std::unique_ptr<unsigned char[]> copyBuffer_;  // copyFileEx's pieces
};

}  // namespace qelm::host
