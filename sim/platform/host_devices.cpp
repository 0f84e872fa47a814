// Device control of the simulated drivers and the storage manager.
#include <algorithm>

#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

// capacity counts UTF-16 units with the closing zero and must be at least 1, as capacity - 1 would
// wrap round at 0. A longer name is cut: "Part" with capacity 4 becomes "Par".
void CopyName(const std::string& utf8, char16_t* dst, std::size_t capacity) {
  const std::u16string s = sim::Utf8ToUtf16(utf8);
  const std::size_t n = std::min(s.size(), capacity - 1);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), dst);
  dst[n] = 0;
}

}  // namespace

int HostPlatform::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (dev_.dark()) return Fail(kErrorGenFailure);
  // File handles pass this check too, so that control of a file fails with kErrorNotSupported
  // below and is not reported as a violation.
  HandleObject* o = handles_.Use(device, kFileOrDriver, "deviceIoControl");
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  auto* d = dynamic_cast<DriverObject*>(o);
  if (d == nullptr) return Fail(kErrorNotSupported);
  const sim::ControlResult r = dev_.Control(*d->channel, code, in, inSize, out, outSize);
  // Set before the result is tested, so a failed control also hands back its byte count.
  if (bytesReturned != nullptr) *bytesReturned = r.bytesReturned;
  if (!r.ok) return Fail(r.error);
  return 1;
}

// The name is read up to kMaxPath units at most. The label carries the canonical name from
// StoreAvailable, not the caller's spelling.
RawHandle HostPlatform::openStore(const char16_t* deviceName) {
  if (dev_.dark()) return FailHandle(kErrorGenFailure);
  if (deviceName == nullptr) return FailHandle(kErrorInvalidParameter);
  const std::string name =
      sim::Utf16ToUtf8(std::u16string_view(deviceName, sim::BoundedLength(deviceName, kMaxPath)));
  std::string canonical;
  if (!dev_.StoreAvailable(name, &canonical)) return FailHandle(kErrorFileNotFound);
  lastError_ = 0;
  return handles_.Add(HandleKind::kStore, "store " + canonical, std::make_unique<StoreObject>());
}

// The store handle is only checked for being open and of the right kind; the partition itself
// comes from dev_. info is written only when there is a partition, and cleared first so that no
// old field remains.
RawHandle HostPlatform::findFirstPartition(RawHandle store, PartitionInfo* info) {
  if (dev_.dark()) return FailHandle(kErrorGenFailure);
  if (handles_.Use(store, HandleTable::Bit(HandleKind::kStore), "findFirstPartition") == nullptr) {
    return FailHandle(kErrorInvalidHandle);
  }
  if (info == nullptr) return FailHandle(kErrorInvalidParameter);
  const sim::PartitionConfig* part = dev_.FirstPartition();
  if (part == nullptr) return FailHandle(kErrorNoMoreFiles);
  *info = PartitionInfo{};
  CopyName(part->name, info->partitionName, kPartitionNameSize);
  CopyName(part->filesystem, info->fileSystem, kFileSystemNameSize);
  info->numSectors = part->sectors;
  lastError_ = 0;
  return handles_.Add(HandleKind::kPartitionSearch,
                      "partition search of store DSK1:", std::make_unique<PartitionSearchObject>());
}

int HostPlatform::findClosePartition(RawHandle search) {
  const bool dark = dev_.dark();
  // Close comes first in the condition so that the handle is released even when the device is
  // dark. In that case the table stays quiet about a bad handle, and the call fails with
  // kErrorGenFailure either way.
  if (!handles_.Close(search, HandleTable::Bit(HandleKind::kPartitionSearch), "findClosePartition",
                      dark) ||
      dark) {
    return Fail(dark ? kErrorGenFailure : kErrorInvalidHandle);
  }
  return 1;
}

int HostPlatform::closeStore(RawHandle store) {
  const bool dark = dev_.dark();
  // As in findClosePartition, a dark device still has its handle released, but the call reports
  // failure.
  if (!handles_.Close(store, HandleTable::Bit(HandleKind::kStore), "closeStore", dark) || dark) {
    return Fail(dark ? kErrorGenFailure : kErrorInvalidHandle);
  }
  return 1;
}

}  // namespace qelm::host
