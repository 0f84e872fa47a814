// The live state of one simulated device during one boot: its configuration, clock, record,
// fault plan, power and drivers. The host platform works on it; nothing here knows the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_config.h"
#include "sim/driver.h"
#include "sim/event_log.h"
#include "sim/fault_plan.h"
#include "sim/nand_image.h"
#include "sim/sim_clock.h"
#include "sim/sim_device.h"

namespace qelm::sim {

class NandDriver;

class Device {
 public:
  Device(std::filesystem::path dir, std::filesystem::path fsRoot, DeviceConfig config,
         RunOptions options, std::unique_ptr<NandImage> nand);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  [[nodiscard]] bool Start(std::string* error);

  const std::filesystem::path& dir() const { return dir_; }
  // Canonical host path of DIR/fs.
  const std::filesystem::path& fsRoot() const { return fsRoot_; }
  const DeviceConfig& config() const { return config_; }
  const RunOptions& options() const { return options_; }
  SimClock& clock() { return clock_; }
  EventLog& log() { return log_; }
  FaultPlan& faults() { return faults_; }
  NandImage& nandImage() { return *nand_; }
  NandDriver& nandDriver() { return *nandDriver_; }
  [[nodiscard]] std::uint64_t NowMs() const { return clock_.NowMs(); }

  // The driver of that name (any letter case), or null.
  Driver* FindDriver(std::string_view name);

  // Records an event at the current time, unless the device is dark.
  void Record(const std::string& kind, nlohmann::ordered_json members);
  void Violation(const std::string& what);
  // An ioctl event: device, code name, value, in, out, ok.
  void RecordIoctl(const char* device, std::uint32_t code, const void* in, std::uint32_t inSize,
                   const void* out, std::uint32_t outSize, bool ok);

  // Called before every mutating operation. False when the power went before it (or had gone).
  [[nodiscard]] bool Mutate(const std::string& what);
  // The same with the description prefix + number, which is made only when the power goes.
  [[nodiscard]] bool Mutate(std::string_view prefix, std::uint32_t number);
  // The power goes now, before the operation described.
  void CutPower(const std::string& what);
  // After a power cut or the end of the boot every platform call fails without effect.
  [[nodiscard]] bool dark() const { return powerCut_ || ended_; }
  [[nodiscard]] bool powerCut() const { return powerCut_; }
  void End() { ended_ = true; }
  [[nodiscard]] std::uint64_t ops() const { return ops_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path fsRoot_;
  DeviceConfig config_;
  RunOptions options_;
  SimClock clock_;
  EventLog log_;
  FaultPlan faults_;
  std::unique_ptr<NandImage> nand_;
  std::unique_ptr<NandDriver> nandDriver_;
  std::vector<std::unique_ptr<Driver>> drivers_;
  bool powerCut_ = false;
  bool ended_ = false;
  std::uint64_t ops_ = 0;
};

}  // namespace qelm::sim
