// A platform that passes every call on to the simulated device but lets a test change what a
// flash read hands back, as a page whose bits flipped between write and read-back would.
#pragma once

#include <cstdint>
#include <functional>

#include "nand/flash_driver.h"
#include "platform/platform.h"

namespace qelm::testing {

class TamperingPlatform : public pf::Platform {
 public:
  explicit TamperingPlatform(pf::Platform& inner) : inner_(inner) {}

  // Called with the 2056-byte transfer of every successful IOCTL_FMD_READ_SECTOR.
  std::function<void(std::uint8_t* transfer)> onRead;

  pf::RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, std::uint32_t flags) override {
    return inner_.createFile(name, access, share, disposition, flags);
  }
  int readFile(pf::RawHandle f, void* b, std::uint32_t n, std::uint32_t* r) override {
    return inner_.readFile(f, b, n, r);
  }
  int writeFile(pf::RawHandle f, const void* b, std::uint32_t n, std::uint32_t* w) override {
    return inner_.writeFile(f, b, n, w);
  }
  std::uint32_t setFilePointer(pf::RawHandle f, std::int32_t d, std::int32_t* h,
                               std::uint32_t m) override {
    return inner_.setFilePointer(f, d, h, m);
  }
  std::uint32_t getFileSize(pf::RawHandle f, std::uint32_t* h) override {
    return inner_.getFileSize(f, h);
  }
  int closeHandle(pf::RawHandle h) override { return inner_.closeHandle(h); }
  int deviceIoControl(pf::RawHandle d, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* ret) override {
    const int ok = inner_.deviceIoControl(d, code, in, inSize, out, outSize, ret);
    if (ok && code == nand::IOCTL_FMD_READ_SECTOR && onRead && out != nullptr) {
      onRead(static_cast<std::uint8_t*>(out));
    }
    return ok;
  }
  pf::RawHandle findFirstFile(const char16_t* p, pf::FindData* d) override {
    return inner_.findFirstFile(p, d);
  }
  int findNextFile(pf::RawHandle s, pf::FindData* d) override { return inner_.findNextFile(s, d); }
  int findClose(pf::RawHandle s) override { return inner_.findClose(s); }
  int copyFileEx(const char16_t* s, const char16_t* t, pf::CopyProgressFn p, void* c, int* x,
                 std::uint32_t f) override {
    return inner_.copyFileEx(s, t, p, c, x, f);
  }
  int moveFile(const char16_t* f, const char16_t* t) override { return inner_.moveFile(f, t); }
  int deleteFile(const char16_t* p) override { return inner_.deleteFile(p); }
  int setFileAttributes(const char16_t* p, std::uint32_t a) override {
    return inner_.setFileAttributes(p, a);
  }
  int createDirectory(const char16_t* p) override { return inner_.createDirectory(p); }
  int removeDirectory(const char16_t* p) override { return inner_.removeDirectory(p); }
  std::uint32_t getLastError() override { return inner_.getLastError(); }
  pf::RawHandle openStore(const char16_t* n) override { return inner_.openStore(n); }
  pf::RawHandle findFirstPartition(pf::RawHandle s, pf::PartitionInfo* i) override {
    return inner_.findFirstPartition(s, i);
  }
  int findClosePartition(pf::RawHandle s) override { return inner_.findClosePartition(s); }
  int closeStore(pf::RawHandle s) override { return inner_.closeStore(s); }
  int createProcess(const char16_t* i, const char16_t* c, pf::ProcessInfo* p) override {
    return inner_.createProcess(i, c, p);
  }
  int playSound(const char16_t* w) override { return inner_.playSound(w); }
  void sleep(std::uint32_t ms) override { inner_.sleep(ms); }
  void getLocalTime(pf::LocalTime* t) override { inner_.getLocalTime(t); }
  void* heapAlloc(std::size_t n) override { return inner_.heapAlloc(n); }
  void heapFree(void* b) override { inner_.heapFree(b); }
  int multiByteToWideChar(const char* s, int sl, char16_t* d, int dl) override {
    return inner_.multiByteToWideChar(s, sl, d, dl);
  }
  void outputDebugString(const char16_t* t) override { inner_.outputDebugString(t); }
  void outputDebugString8(const char* t) override { inner_.outputDebugString8(t); }

 private:
  pf::Platform& inner_;
};

}  // namespace qelm::testing
