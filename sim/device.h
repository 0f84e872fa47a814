// The live state of one simulated device during one boot: its configuration, clock, record,
// fault plan, power and drivers. The platform backend reaches it through DeviceModel; the
// drivers and the session see the rest. Nothing here knows the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_config.h"
#include "sim/device_model.h"
#include "sim/driver.h"
#include "sim/event_log.h"
#include "sim/fault_plan.h"
#include "sim/nand_image.h"
#include "sim/session.h"
#include "sim/sim_clock.h"

namespace qelm::sim {

class NandDriver;

class Device final : public DeviceModel {
 public:
  Device(std::filesystem::path dir, DeviceConfig config, RunOptions options,
         std::unique_ptr<NandImage> nand);
  ~Device() override;

  [[nodiscard]] bool Start(std::string* error);
  // The end of the boot: unless the power was cut, a violation for every region flag still set,
  // the nand summary and the end event; then the device goes dark and the record is closed.
  void Finish();

  const std::filesystem::path& dir() const { return dir_; }
  const DeviceConfig& config() const { return config_; }
  const RunOptions& options() const { return options_; }
  const EventLog& log() const { return log_; }
  NandImage& nandImage() { return *nand_; }
  const NandImage& nandImage() const { return *nand_; }
  [[nodiscard]] std::uint64_t NowMs() const { return clock_.NowMs(); }

  // Records an event at the current time, unless the device is dark.
  void Record(const std::string& kind, nlohmann::ordered_json members);
  // An ioctl event: device, code name, value, in, out, ok.
  void RecordIoctl(const char* device, std::uint32_t code, const void* in, std::uint32_t inSize,
                   const void* out, std::uint32_t outSize, bool ok);

  // An operation of the flash driver, with the description made by describe(), which is called
  // only when the power goes or a watcher of the operations wants it: the driver mutates for
  // every page of an image, and building each description cost as much as the write.
  template <class Describe>
  [[nodiscard]] bool MutateDescribed(Describe describe) {
    return Operation(CutsNext() || options_.onOperation ? describe() : std::string());
  }
  // The power goes now, before the operation described.
  void CutPower(const std::string& what);
  [[nodiscard]] bool powerCut() const { return powerCut_; }
  [[nodiscard]] std::uint64_t ops() const { return ops_; }

  // DeviceModel.
  [[nodiscard]] bool dark() const override { return powerCut_ || ended_; }
  [[nodiscard]] bool Mutate(const std::string& what) override;
  [[nodiscard]] std::optional<std::uint32_t> FileSystemFault(
      std::string_view op, std::initializer_list<std::string_view> paths) override;
  [[nodiscard]] std::optional<std::uint32_t> HeapFault(std::size_t bytes) override;
  [[nodiscard]] bool Visible(const std::string& key) const override;
  [[nodiscard]] bool Held(const std::string& key, bool isFolder) const override;
  [[nodiscard]] std::unique_ptr<DriverChannel> OpenDriver(const std::string& name,
                                                          std::uint32_t* error) override;
  ControlResult Control(DriverChannel& channel, std::uint32_t code, const void* in,
                        std::uint32_t inSize, void* out, std::uint32_t outSize) override;
  [[nodiscard]] bool StoreAvailable(std::string_view name, std::string* canonical) const override;
  [[nodiscard]] const PartitionConfig* FirstPartition() const override;
  [[nodiscard]] bool ProcessStartFails(const std::string& key) const override;
  void RecordProcess(const std::string& path, bool ok) override;
  void RecordSound(const std::string& path, bool exists) override;
  [[nodiscard]] bool UpdateKey(std::uint32_t index, qelm::UpdateKey* key) const override;
  void Sleep(std::uint32_t ms) override;
  [[nodiscard]] LocalTime LocalNow() const override { return clock_.LocalNow(); }
  void Trace(const std::string& line) override;
  void Violation(const std::string& what) override;

 private:
  std::filesystem::path dir_;
  DeviceConfig config_;
  RunOptions options_;
  SimClock clock_;
  EventLog log_;
  FaultPlan faults_;
  std::unique_ptr<NandImage> nand_;
  std::unique_ptr<NandDriver> nandDriver_;
  std::vector<std::unique_ptr<Driver>> drivers_;
  // The driver of that name (any letter case), or null.
  Driver* FindDriver(std::string_view name);
  // True when the next mutating operation is the one the power cut stops.
  [[nodiscard]] bool CutsNext() const {
    return !dark() && config_.powerCut.afterOps > 0 && ops_ == config_.powerCut.afterOps;
  }

  // Counts the mutating operation, or cuts the power before it.
  [[nodiscard]] bool Operation(const std::string& what);
  // Every change of the flash so far into nand.img; a write the host refuses is a violation, as
  // the image then misses changes the shell made.
  void SyncFlash();

  // The device paths of the configuration as keys, made once.
  std::vector<std::string> heldKeys_;
  std::vector<std::pair<std::string, std::uint64_t>> appearKeys_;
  std::vector<std::string> failingKeys_;
  bool powerCut_ = false;
  bool ended_ = false;
  std::uint64_t ops_ = 0;
};

}  // namespace qelm::sim
