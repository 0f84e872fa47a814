// Device control of the simulated drivers and the storage manager.
#include <algorithm>

#include "nand/flash_driver.h"
#include "sim/control_codes.h"
#include "sim/device.h"
#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

// "IOCTL_FMD_ERASE_BLOCK block 7": the operation a power cut prevented.
std::string Describe(const std::string& code, std::uint32_t value,
                     std::optional<std::int64_t> arg) {
  if (!arg.has_value()) return code;
  const char* what = "value";
  if (value == nand::IOCTL_FMD_SET_SECTOR_ADDR || value == nand::IOCTL_FMD_READ_SECTOR ||
      value == nand::IOCTL_FMD_WRITE_SECTOR) {
    what = "page";
  } else if (value == nand::IOCTL_FMD_ERASE_BLOCK || value == nand::IOCTL_FMD_GET_BLOCK_STATUS) {
    what = "block";
  }
  return code + " " + what + " " + std::to_string(*arg);
}

void CopyName(const std::string& utf8, char16_t* dst, std::size_t capacity) {
  const std::u16string s = Utf8ToUtf16(utf8);
  const std::size_t n = std::min(s.size(), capacity - 1);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), dst);
  dst[n] = 0;
}

}  // namespace

int HostPlatform::deviceIoControl(pf::RawHandle device, std::uint32_t code, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (dev_.dark()) return Fail(pf::kErrorGenFailure);
  HandleObject* o = handles_.Use(device, kFileOrDriver, "deviceIoControl");
  if (o == nullptr) return Fail(pf::kErrorInvalidHandle);
  auto* d = dynamic_cast<DriverObject*>(o);
  if (d == nullptr) return Fail(pf::kErrorNotSupported);
  sim::ControlCall call;
  call.handle = &d->state;
  call.code = code;
  call.in = in;
  call.inSize = in != nullptr ? inSize : 0;
  call.out = out;
  call.outSize = out != nullptr ? outSize : 0;
  const std::string name = sim::ControlCodeName(d->driver->name(), code);
  const std::optional<std::int64_t> arg = d->driver->FaultArg(call);
  const sim::FaultHit hit = dev_.faults().Check(d->driver->name(), name, arg);
  if (hit.powerCut) {
    dev_.CutPower(Describe(name, code, arg));
    return Fail(pf::kErrorGenFailure);
  }
  const sim::ControlResult r =
      d->driver->Control(call, hit.fail ? std::optional<std::uint32_t>(hit.error) : std::nullopt);
  if (bytesReturned != nullptr) *bytesReturned = r.bytesReturned;
  if (!r.ok) return Fail(r.error);
  return 1;
}

pf::RawHandle HostPlatform::openStore(const char16_t* deviceName) {
  if (dev_.dark()) return FailHandle(pf::kErrorGenFailure);
  if (deviceName == nullptr) return FailHandle(pf::kErrorInvalidParameter);
  const std::string name =
      Utf16ToUtf8(std::u16string_view(deviceName, BoundedLength(deviceName, pf::kMaxPath)));
  if (!AsciiEqualNoCase(name, sim::kFlashName) || !dev_.config().storage.present) {
    return FailHandle(pf::kErrorFileNotFound);
  }
  lastError_ = 0;
  return handles_.Add(HandleKind::kStore, std::string("store ") + sim::kFlashName,
                      std::make_unique<StoreObject>());
}

pf::RawHandle HostPlatform::findFirstPartition(pf::RawHandle store, pf::PartitionInfo* info) {
  if (dev_.dark()) return FailHandle(pf::kErrorGenFailure);
  if (handles_.Use(store, HandleTable::Bit(HandleKind::kStore), "findFirstPartition") == nullptr) {
    return FailHandle(pf::kErrorInvalidHandle);
  }
  if (info == nullptr) return FailHandle(pf::kErrorInvalidParameter);
  const auto& parts = dev_.config().storage.partitions;
  if (parts.empty()) return FailHandle(pf::kErrorNoMoreFiles);
  *info = pf::PartitionInfo{};
  CopyName(parts[0].name, info->partitionName, pf::kPartitionNameSize);
  CopyName(parts[0].filesystem, info->fileSystem, pf::kFileSystemNameSize);
  info->numSectors = parts[0].sectors;
  lastError_ = 0;
  return handles_.Add(HandleKind::kPartitionSearch,
                      "partition search of store DSK1:", std::make_unique<PartitionSearchObject>());
}

int HostPlatform::findClosePartition(pf::RawHandle search) {
  const bool dark = dev_.dark();
  if (!handles_.Close(search, HandleTable::Bit(HandleKind::kPartitionSearch), "findClosePartition",
                      dark) ||
      dark) {
    return Fail(dark ? pf::kErrorGenFailure : pf::kErrorInvalidHandle);
  }
  return 1;
}

int HostPlatform::closeStore(pf::RawHandle store) {
  const bool dark = dev_.dark();
  if (!handles_.Close(store, HandleTable::Bit(HandleKind::kStore), "closeStore", dark) || dark) {
    return Fail(dark ? pf::kErrorGenFailure : pf::kErrorInvalidHandle);
  }
  return 1;
}

}  // namespace qelm::host
