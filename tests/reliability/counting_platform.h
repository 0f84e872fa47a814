// A platform that passes every call on to the simulated device and counts it the way the fault
// plan matches calls, so that a sweep knows how many calls of each kind a boot makes and can
// check that the call the plan failed is the one it meant.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/boot/forwarding_platform.h"

namespace qelm::reliability {

// A kind of call as the fault plan tells calls apart: a target ("DSK1:", "fs", "heap", ...) and
// an operation (a control code name, or open, read, write, ...).
struct CallKind {
  std::string target;
  std::string op;
  auto operator<=>(const CallKind&) const = default;
};

std::string Name(const CallKind& k);

// One kind and one number can be watched: that this very call failed shows that the fault plan,
// which counts on its own, acted on the call this count meant.
class CountingPlatform : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  void Watch(const CallKind& kind, std::uint64_t nth);
  [[nodiscard]] const std::map<CallKind, std::uint64_t>& counts() const { return counts_; }
  [[nodiscard]] bool watchedSeen() const { return watchedSeen_; }
  [[nodiscard]] bool watchedFailed() const { return watchedFailed_; }

  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override;
  int readFile(RawHandle file, void* buffer, std::uint32_t n, std::uint32_t* got) override;
  int writeFile(RawHandle file, const void* buffer, std::uint32_t n,
                std::uint32_t* written) override;
  int closeHandle(RawHandle handle) override;
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* ret) override;
  RawHandle findFirstFile(const char16_t* pattern, FindData* data) override;
  int copyFileEx(const char16_t* source, const char16_t* target, CopyProgressFn progress,
                 void* context, int* cancel, std::uint32_t flags) override;
  int moveFile(const char16_t* from, const char16_t* to) override;
  int deleteFile(const char16_t* path) override;
  int setFileAttributes(const char16_t* path, std::uint32_t attributes) override;
  int createDirectory(const char16_t* path) override;
  int removeDirectory(const char16_t* path) override;
  void* heapAlloc(std::size_t bytes) override;
  void* heapAllocZeroed(std::size_t bytes) override;

 private:
  // True when this call is the watched one.
  bool Count(const CallKind& kind);
  int Result(bool watched, int ok);

  std::map<CallKind, std::uint64_t> counts_;
  std::map<RawHandle, std::string> drivers_;
  std::optional<CallKind> watch_;
  std::uint64_t watchNth_ = 0;
  bool watchedSeen_ = false;
  bool watchedFailed_ = false;
};

}  // namespace qelm::reliability
