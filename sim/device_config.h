// The simulated hardware of one device folder, as device.toml describes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qelm::sim {

inline constexpr std::uint32_t kDefaultBlocks = 512;
inline constexpr std::uint32_t kMinBlocks = 6;  // bootloader region, TOC block, one OS block
inline constexpr std::uint32_t kMaxBlocks = 65536;
// The stack of the device's main thread, which a program gets unless it asks for more.
inline constexpr std::uint32_t kDefaultStackKib = 64;
inline constexpr std::uint32_t kMinStackKib = 16;  // the least a host thread may have
inline constexpr std::uint32_t kMaxStackKib = 65536;

struct PartitionConfig {
  std::string name = "Part00";
  std::string filesystem = "BINFS";
  std::uint64_t sectors = 21952;
};

enum class FaultAction { kFail, kPowerCut };

struct FaultConfig {
  std::string target;                     // "DSK1:", "PWR1:", ..., "fs", "heap"
  std::string op;                         // control code name, or open, read, write, ...
  std::optional<std::int64_t> argNumber;  // flash: block or page; heap: request size
  std::optional<std::string> argPath;     // fs: device path (UTF-8)
  std::uint64_t nth = 1;
  FaultAction action = FaultAction::kFail;
  std::uint32_t error = 31;  // last error of a failed call
};

struct ClockStart {
  int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct DeviceConfig {
  struct Nand {
    std::uint32_t blocks = kDefaultBlocks;
    std::vector<std::uint32_t> badBlocks;
    bool ebootUpdate = true;
    bool present = true;
  } nand;
  struct Power {
    bool present = true;
    std::uint8_t bootKeyStatus = 0;
  } power;
  struct Peripheral {
    bool present = true;
  } peripheral;
  struct Braille {
    bool present = true;
  } braille;
  struct Storage {
    bool present = true;
    std::vector<PartitionConfig> partitions{PartitionConfig{}};
  } storage;
  ClockStart clockStart;
  struct Mount {
    std::uint64_t flashdiskDelayMs = 0;
    std::uint64_t sdDelayMs = 0;
  } mount;
  struct Files {
    std::vector<std::string> heldOpen;                                 // device paths
    std::vector<std::pair<std::string, std::uint64_t>> appearAfterMs;  // device path, ms
  } files;
  struct Process {
    std::vector<std::string> fail;  // device paths
  } process;
  std::vector<FaultConfig> faults;
  struct PowerCut {
    std::uint64_t afterOps = 0;
  } powerCut;
  struct Hardware {
    std::uint32_t stackKib = kDefaultStackKib;  // the stack the shell's boot runs on
  } device;
  struct Update {
    // The public keys packages must be signed with, read from the base64 lines of signify's
    // .pub files.
    std::vector<UpdateKey> keys;
  } update;
};

// Parses the text of a device.toml. False with a one-line message naming the offending key.
[[nodiscard]] bool ParseDeviceConfig(std::string_view text, DeviceConfig* config,
                                     std::string* error);
// Loads DIR/device.toml; an absent file gives the defaults.
[[nodiscard]] bool LoadDeviceConfig(const std::filesystem::path& dir, DeviceConfig* config,
                                    std::string* error);
// The default configuration written out with comments, as `qelmtool init` creates it.
std::string DefaultConfigText(std::uint32_t blocks);

}  // namespace qelm::sim
