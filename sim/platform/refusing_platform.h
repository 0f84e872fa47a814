// A platform that refuses every call: each one that reports success or failure fails, with the
// error the platform was made with as its last error, and gives the failure value of its kind
// (the invalid handle, the invalid file size or position, a null block). The calls without a
// result do nothing, the clock stands at zero, no update key is held and debug output goes
// nowhere.
//
// A platform that answers only a few calls derives from it and overrides those: the fuzz targets'
// platform in memory (fuzz/mem_platform.h), the read-only view of a device's flash that qelmtool
// inspects a device through (tools/qelmtool/inspect/read_only_flash.h). They need not write out a
// refusal for every other call, and a call added to the interface is refused by all of them until
// one of them answers it. It depends on nothing but the platform interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace qelm::host {

class RefusingPlatform : public Platform {
 public:
  // refusal: the last error of a refused call (kErrorAccessDenied, kErrorNotSupported).
  explicit RefusingPlatform(std::uint32_t refusal) : refusal_(refusal) {}

  RawHandle createFile(const Char16*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) override {
    return RefuseHandle();
  }
  int readFile(RawHandle, void*, std::uint32_t, std::uint32_t*) override { return Refuse(); }
  int writeFile(RawHandle, const void*, std::uint32_t, std::uint32_t*) override { return Refuse(); }
  std::uint32_t setFilePointer(RawHandle, std::int32_t, std::int32_t*, std::uint32_t) override {
    Refuse();
    return kInvalidSetFilePointer;
  }
  std::uint32_t getFileSize(RawHandle, std::uint32_t*) override {
    Refuse();
    return kInvalidFileSize;
  }
  int closeHandle(RawHandle) override { return Refuse(); }
  int deviceIoControl(RawHandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                      std::uint32_t*) override {
    return Refuse();
  }

  RawHandle findFirstFile(const Char16*, FindData*) override { return RefuseHandle(); }
  int findNextFile(RawHandle, FindData*) override { return Refuse(); }
  int findClose(RawHandle) override { return Refuse(); }

  int copyFileEx(const Char16*, const Char16*, CopyProgressFn, void*, int*,
                 std::uint32_t) override {
    return Refuse();
  }
  int moveFile(const Char16*, const Char16*) override { return Refuse(); }
  int deleteFile(const Char16*) override { return Refuse(); }
  int setFileAttributes(const Char16*, std::uint32_t) override { return Refuse(); }
  int createDirectory(const Char16*) override { return Refuse(); }
  int removeDirectory(const Char16*) override { return Refuse(); }
  std::uint32_t getLastError() override { return lastError_; }

  RawHandle openStore(const Char16*) override { return RefuseHandle(); }
  RawHandle findFirstPartition(RawHandle, PartitionInfo*) override { return RefuseHandle(); }
  int findClosePartition(RawHandle) override { return Refuse(); }
  int closeStore(RawHandle) override { return Refuse(); }

  int createProcess(const Char16*, const Char16*, ProcessInfo*) override { return Refuse(); }
  int playSound(const Char16*) override { return Refuse(); }
  void sleep(std::uint32_t) override {}
  void getLocalTime(LocalTime* time) override { *time = LocalTime{}; }

  void* heapAlloc(std::size_t) override {
    Refuse();
    return nullptr;
  }
  void* heapAllocZeroed(std::size_t) override {
    Refuse();
    return nullptr;
  }
  void heapFree(void*) override {}

  // A device without update keys: packages are taken as they are.
  int getUpdateKey(std::uint32_t, UpdateKey*) override { return 0; }
  int multiByteToWideChar(const char*, int, Char16*, int) override { return Refuse(); }

  void outputDebugString(const Char16*) override {}
  void outputDebugString8(const char*) override {}

 protected:
  // The failure of a call that reports success or failure, with the refusal's error.
  int Refuse() { return Fail(refusal_); }
  RawHandle RefuseHandle() { return FailHandle(refusal_); }
  // A failure with an error of the call's own ("no such file", "invalid handle").
  int Fail(std::uint32_t error) {
    lastError_ = error;
    return 0;
  }
  RawHandle FailHandle(std::uint32_t error) {
    lastError_ = error;
    return kInvalidHandle;
  }

 private:
  std::uint32_t refusal_;
  std::uint32_t lastError_ = 0;
};

}  // namespace qelm::host
