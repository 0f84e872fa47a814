// The device.toml reader over arbitrary text: it refuses what it cannot use with a message and
// never accepts a configuration that the simulated device could not be built from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/mem_platform.h"
#include "sim/device_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qelm::sim::DeviceConfig config;
  std::string error;
  const bool ok = qelm::sim::ParseDeviceConfig(text, &config, &error);
  if (!ok) {
    qelm::fuzz::Require(!error.empty(), "a refusal says why");
    qelm::fuzz::Require(error.find('\n') == std::string::npos, "the message is one line");
    return 0;
  }
  qelm::fuzz::Require(
      config.nand.blocks >= qelm::sim::kMinBlocks && config.nand.blocks <= qelm::sim::kMaxBlocks,
      "the block count is one the device can have");
  for (const std::uint32_t b : config.nand.badBlocks) {
    qelm::fuzz::Require(b < config.nand.blocks, "bad blocks lie on the device");
  }
  for (const qelm::sim::FaultConfig& f : config.faults) {
    qelm::fuzz::Require(f.nth >= 1, "a fault acts on a call that happens");
    qelm::fuzz::Require(!f.target.empty() && !f.op.empty(), "a fault names what it matches");
  }
  return 0;
}
