// A platform that passes every call on to another one. The sweeps, the tests and the wine
// scenarios derive from it and override only the calls they watch or whose misbehaviour they
// need (a short read, a refused allocation, a flipped bit), leaving everything else real. It
// depends on nothing but the platform interface, so the Windows build of the scenarios uses it
// too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace qelm::boot {

// Hands the arguments over as they came and returns the result of inner_ unchanged, so this layer
// adds no state, check or error of its own. A derived class overrides single calls; such an
// override can change the arguments, call on through inner(), alter what comes back, or answer
// without calling on at all. The remaining calls reach inner_ through the virtual interface.
// Handles, search handles and heap blocks are those of inner_, so they stay valid on either side
// of the wrapper.
class ForwardingPlatform : public Platform {
 public:
  // Keeps a reference only, so inner must outlive this object. As the parameter is the interface,
  // it may itself be a wrapper.
  explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

  RawHandle createFile(const Char16* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override {
    return inner_.createFile(name, access, share, disposition, flags);
  }
  int readFile(RawHandle file, void* buffer, std::uint32_t n, std::uint32_t* got) override {
    return inner_.readFile(file, buffer, n, got);
  }
  int writeFile(RawHandle file, const void* buffer, std::uint32_t n,
                std::uint32_t* written) override {
    return inner_.writeFile(file, buffer, n, written);
  }
  std::uint32_t setFilePointer(RawHandle file, std::int32_t distance, std::int32_t* high,
                               std::uint32_t method) override {
    return inner_.setFilePointer(file, distance, high, method);
  }
  std::uint32_t getFileSize(RawHandle file, std::uint32_t* high) override {
    return inner_.getFileSize(file, high);
  }
  int closeHandle(RawHandle handle) override { return inner_.closeHandle(handle); }
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* returned) override {
    return inner_.deviceIoControl(device, code, in, inSize, out, outSize, returned);
  }
  RawHandle findFirstFile(const Char16* pattern, FindData* data) override {
    return inner_.findFirstFile(pattern, data);
  }
  int findNextFile(RawHandle search, FindData* data) override {
    return inner_.findNextFile(search, data);
  }
  int findClose(RawHandle search) override { return inner_.findClose(search); }
  // The whole copy is one call on inner_, which gets no link back to this object. An override of
  // readFile or writeFile therefore sees nothing of a copy; to disturb one, override this call.
  int copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress, void* context,
                 int* cancel, std::uint32_t flags) override {
    return inner_.copyFileEx(source, target, progress, context, cancel, flags);
  }
  int moveFile(const Char16* from, const Char16* to) override { return inner_.moveFile(from, to); }
  int deleteFile(const Char16* path) override { return inner_.deleteFile(path); }
  int setFileAttributes(const Char16* path, std::uint32_t attributes) override {
    return inner_.setFileAttributes(path, attributes);
  }
  int createDirectory(const Char16* path) override { return inner_.createDirectory(path); }
  int removeDirectory(const Char16* path) override { return inner_.removeDirectory(path); }
  // The last error is the one inner_ holds. An override that fails a call without calling on
  // leaves that value as it was, so a derived class that invents an error has to override this
  // too.
  std::uint32_t getLastError() override { return inner_.getLastError(); }
  RawHandle openStore(const Char16* name) override { return inner_.openStore(name); }
  RawHandle findFirstPartition(RawHandle store, PartitionInfo* info) override {
    return inner_.findFirstPartition(store, info);
  }
  int findClosePartition(RawHandle search) override { return inner_.findClosePartition(search); }
  int closeStore(RawHandle store) override { return inner_.closeStore(store); }
  int createProcess(const Char16* image, const Char16* commandLine, ProcessInfo* info) override {
    return inner_.createProcess(image, commandLine, info);
  }
  int playSound(const Char16* wavPath) override { return inner_.playSound(wavPath); }
  void sleep(std::uint32_t ms) override { inner_.sleep(ms); }
  void getLocalTime(LocalTime* time) override { inner_.getLocalTime(time); }
  int getUpdateKey(std::uint32_t index, UpdateKey* key) override {
    return inner_.getUpdateKey(index, key);
  }
  // Forwarded apart from heapAllocZeroed: an override that refuses allocations here does not touch
  // the zeroed ones. A block given out by either goes back to inner_ through heapFree.
  void* heapAlloc(std::size_t bytes) override { return inner_.heapAlloc(bytes); }
  void* heapAllocZeroed(std::size_t bytes) override { return inner_.heapAllocZeroed(bytes); }
  void heapFree(void* block) override { inner_.heapFree(block); }
  int multiByteToWideChar(const char* src, int srcLen, Char16* dst, int dstLen) override {
    return inner_.multiByteToWideChar(src, srcLen, dst, dstLen);
  }
  void outputDebugString(const Char16* text) override { inner_.outputDebugString(text); }
  void outputDebugString8(const char* text) override { inner_.outputDebugString8(text); }

 protected:
  // For overrides that want the real call: going through inner() bypasses this object's own
  // overrides, so it cannot recurse into them.
  Platform& inner() { return inner_; }

 private:
  // Not owned; the destructor leaves it alone.
  Platform& inner_;
};

}  // namespace qelm::boot
