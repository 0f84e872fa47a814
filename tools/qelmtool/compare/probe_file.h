// The file qelmprobe writes on a device's flash disk: one "key: value" line per platform fact, in
// the order the probe observed them, and what it says about the device's own state (drivers,
// flash, partition, boot key) in the form a device folder takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelm::tool {

struct ProbeFact {
  std::string key;
  std::string value;
};

struct ProbeFile {
  std::vector<ProbeFact> facts;  // the first line of each key; later repeats are left out
  [[nodiscard]] const std::string* Find(const std::string& key) const;
};

// Lines without ": " are left out, so are the carriage returns of CRLF line ends.
ProbeFile ParseProbeFile(const std::string& text);

// What the probe found of the device itself, where it found anything.
struct ProbedState {
  bool flash = true;
  bool power = true;
  bool peripheral = true;
  bool braille = true;
  bool store = true;
  std::optional<std::uint32_t> blocks;
  std::vector<std::uint32_t> badBlocks;
  std::vector<std::uint32_t> reservedBlocks;
  std::vector<std::uint32_t> readOnlyBlocks;
  std::optional<bool> ebootUpdate;
  std::optional<std::uint32_t> bootKey;
  struct Partition {
    std::string name;
    std::string fileSystem;
    std::uint64_t sectors = 0;
  };
  std::optional<Partition> partition;
  std::optional<std::string> serial;  // the digits of a valid TOC
  std::optional<std::string> mac;     // AA:BB:CC:DD:EE:FF of a valid TOC
};

ProbedState ReadProbedState(const ProbeFile& file);

// The device.toml that makes a simulated device answer as the probed one (its drivers, flash
// size and bad blocks capped at maxBlocks, the bootloader-update answer, the boot key, the
// partition).
std::string DeviceTomlFor(const ProbedState& state, std::uint32_t maxBlocks);

}  // namespace qelm::tool
