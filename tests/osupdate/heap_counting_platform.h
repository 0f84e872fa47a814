// A platform that passes every call on to the simulated device, counts the heap blocks handed
// out and given back, and can refuse allocations of a given size, as a device short of memory
// would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace qelm::osupdate::checks {

class HeapCountingPlatform : public pf::Platform {
 public:
  explicit HeapCountingPlatform(pf::Platform& inner) : inner_(inner) {}

  std::size_t refuseSize = 0;  // an allocation of exactly this many bytes fails (0: none)
  int allocations = 0;
  int frees = 0;

  void* heapAlloc(std::size_t bytes) override {
    if (refuseSize != 0 && bytes == refuseSize) return nullptr;
    void* p = inner_.heapAlloc(bytes);
    if (p != nullptr) ++allocations;
    return p;
  }
  void heapFree(void* block) override {
    ++frees;
    inner_.heapFree(block);
  }

  pf::RawHandle createFile(const char16_t* n, std::uint32_t a, std::uint32_t s, std::uint32_t d,
                           std::uint32_t f) override {
    return inner_.createFile(n, a, s, d, f);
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
  int deviceIoControl(pf::RawHandle d, std::uint32_t c, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* ret) override {
    return inner_.deviceIoControl(d, c, in, inSize, out, outSize, ret);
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
  pf::RawHandle openStore(const char16_t* d) override { return inner_.openStore(d); }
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
  int multiByteToWideChar(const char* s, int sl, char16_t* d, int dl) override {
    return inner_.multiByteToWideChar(s, sl, d, dl);
  }
  void outputDebugString(const char16_t* t) override { inner_.outputDebugString(t); }
  void outputDebugString8(const char* t) override { inner_.outputDebugString8(t); }

 private:
  pf::Platform& inner_;
};

}  // namespace qelm::osupdate::checks
