// What the platform over the simulated device may ask of the device itself: whether the power is
// there, the fault plan and the count of mutating operations, which entries of the file system
// are visible or held at this moment, the drivers, the storage manager's partitions, whether a
// process start fails, the clock, and the record of the boot. The backend sees the device only
// through this interface; everything the device's configuration means is decided behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "sim/device_config.h"

namespace qelm::sim {

// One open handle of a simulated driver. What the driver remembers per handle (the flash
// driver's current page) lives in it, out of the backend's sight.
class DriverChannel {
 public:
  DriverChannel() = default;
  DriverChannel(const DriverChannel&) = delete;
  DriverChannel& operator=(const DriverChannel&) = delete;
  virtual ~DriverChannel() = default;
  // The driver's own spelling of its name ("DSK1:").
  [[nodiscard]] virtual const char* name() const = 0;
};

// The outcome of one control code.
struct ControlResult {
  bool ok = false;
  std::uint32_t error = 0;          // last error when !ok
  std::uint32_t bytesReturned = 0;  // output bytes written
};

class DeviceModel {
 public:
  DeviceModel() = default;
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;
  virtual ~DeviceModel() = default;

  // Power. After a power cut or the end of the boot every platform call fails without effect.
  [[nodiscard]] virtual bool dark() const = 0;
  // Called before every mutating operation, with its description for the power_cut event. False
  // when the power went before it (or had gone).
  [[nodiscard]] virtual bool Mutate(const std::string& what) = 0;

  // The fault plan for a file-system call (op "open", "read", ... with the device paths it
  // names) and for a heap allocation: the last error the call fails with, or nothing when it
  // goes ahead. When the plan cuts the power the device is dark afterwards.
  [[nodiscard]] virtual std::optional<std::uint32_t> FileSystemFault(
      std::string_view op, std::initializer_list<std::string_view> paths) = 0;
  [[nodiscard]] virtual std::optional<std::uint32_t> HeapFault(std::size_t bytes) = 0;

  // The file system, by device path key ("\" + components in lower case): whether an existing
  // entry is visible now (mount delays, entries that appear later), and whether another process
  // holds it, or for a folder anything below it, open without sharing.
  [[nodiscard]] virtual bool Visible(const std::string& key) const = 0;
  [[nodiscard]] virtual bool Held(const std::string& key, bool isFolder) const = 0;

  // Drivers. OpenDriver records the open; null (with the last error) when it fails. Control
  // carries out one control code on an open channel, with the fault plan applied.
  [[nodiscard]] virtual std::unique_ptr<DriverChannel> OpenDriver(const std::string& name,
                                                                  std::uint32_t* error) = 0;
  virtual ControlResult Control(DriverChannel& channel, std::uint32_t code, const void* in,
                                std::uint32_t inSize, void* out, std::uint32_t outSize) = 0;

  // The storage manager: whether the store of that name can be opened (*canonical gets the
  // store's own spelling), and the first partition of its list (null when it has none).
  [[nodiscard]] virtual bool StoreAvailable(std::string_view name,
                                            std::string* canonical) const = 0;
  [[nodiscard]] virtual const PartitionConfig* FirstPartition() const = 0;

  // Processes and sound: whether a start of the program at that key fails although the file
  // exists, and the events of a start and of a sound played.
  [[nodiscard]] virtual bool ProcessStartFails(const std::string& key) const = 0;
  virtual void RecordProcess(const std::string& path, bool ok) = 0;
  virtual void RecordSound(const std::string& path, bool exists) = 0;

  // The update keys the device's build holds: true and the key at index, false past the last.
  [[nodiscard]] virtual bool UpdateKey(std::uint32_t index, qelm::UpdateKey* key) const = 0;

  // The clock: a pause (recorded), and the local time now.
  virtual void Sleep(std::uint32_t ms) = 0;
  [[nodiscard]] virtual LocalTime LocalNow() const = 0;

  // The record: one debug line exactly as written (UTF-8), one violation of the device's rules.
  virtual void Trace(const std::string& line) = 0;
  virtual void Violation(const std::string& what) = 0;
};

}  // namespace qelm::sim
