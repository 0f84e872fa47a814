// A decorator of the simulated device's platform for the power-cut sweep. It notes what each call
// of the shell may change on the device (flash blocks erased or written, device paths created,
// written, moved, deleted or changed), so that a second copy of the device folder can be brought
// to the same state by copying only that; and it can stop the boot just before a given mutating
// operation, which is exactly where a power cut after that many operations leaves the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "sim/boot/forwarding_platform.h"
#include "sim/session.h"

namespace qelm::tool {

// What may differ on a device since some moment: flash blocks, and device paths as the shell
// named them. everything: the whole device may differ (nothing is known about it).
struct DeviceChanges {
  std::set<std::uint32_t> blocks;
  std::set<std::u16string> paths;
  bool everything = false;

  void Merge(const DeviceChanges& other);
  [[nodiscard]] bool empty() const { return !everything && blocks.empty() && paths.empty(); }
};

class DeviceWatch final : public boot::ForwardingPlatform {
 public:
  // device: the session's own platform; its count of mutating operations places the stops.
  DeviceWatch(Platform& device, const sim::Session& session);

  // What the calls since the last TakeChanges may have changed.
  DeviceChanges TakeChanges();

  // Before anything happens after ops mutating operations, stop(ops, false) runs and returns the
  // next count to stop at, or nothing to run on without stopping. A count the boot went past
  // without a call in between (which no platform call allows) is reported as stop(ops, true).
  using StopFn = std::function<std::optional<std::uint64_t>(std::uint64_t ops, bool missed)>;
  void StopAt(std::uint64_t ops, StopFn stop);

  // The heap blocks of a megabyte and more that the shell holds now, by address: what a copy of
  // this process may give back to the system when it no longer runs this boot.
  [[nodiscard]] const std::map<void*, std::size_t>& largeBlocks() const { return large_; }

  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override;
  int writeFile(RawHandle file, const void* buffer, std::uint32_t n,
                std::uint32_t* written) override;
  int closeHandle(RawHandle handle) override;
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;
  int copyFileEx(const char16_t* source, const char16_t* target, CopyProgressFn progress,
                 void* context, int* cancel, std::uint32_t flags) override;
  int moveFile(const char16_t* from, const char16_t* to) override;
  int deleteFile(const char16_t* path) override;
  int setFileAttributes(const char16_t* path, std::uint32_t attributes) override;
  int createDirectory(const char16_t* path) override;
  int removeDirectory(const char16_t* path) override;
  void* heapAlloc(std::size_t bytes) override;
  void* heapAllocZeroed(std::size_t bytes) override;
  void heapFree(void* block) override;

 private:
  struct CopyWatch;
  static std::uint32_t OnCopyProgress(std::int64_t total, std::int64_t transferred,
                                      std::int64_t streamSize, std::int64_t streamTransferred,
                                      std::uint32_t stream, std::uint32_t reason, RawHandle source,
                                      RawHandle target, void* context);

  // Runs the stops that are due. It is called right before each call that may be an operation
  // (a file-system change, a request to the flash driver) and between the pieces of a file copy,
  // and nowhere else: a call that changes nothing can come while the device is still changing
  // without an operation (a copy's progress routine talks to the display before the copy gives
  // its target the source's attributes), and a stop there would see a state no cut leaves.
  void Check();
  void Touch(const char16_t* path);
  void NoteBlock(std::uint32_t block);

  const sim::Session& session_;
  DeviceChanges changes_;
  std::map<RawHandle, std::u16string> writable_;  // files open for writing, by handle
  std::map<RawHandle, std::uint32_t> flash_;      // flash driver handles: their current page
  std::map<void*, std::size_t> large_;
  std::optional<std::uint64_t> stop_;
  StopFn stopFn_;
};

}  // namespace qelm::tool
