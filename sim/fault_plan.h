// The fault plan of device.toml: each entry counts the calls that match it and acts on the n-th.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_config.h"

namespace qelm::sim {

struct FaultHit {
  bool fail = false;      // the call fails with error
  bool powerCut = false;  // the power goes before the call
  std::uint32_t error = 0;
};

class FaultPlan {
 public:
  explicit FaultPlan(std::vector<FaultConfig> faults);
  // One call: target ("DSK1:", "fs", "heap"), op, its number (flash, heap) and the device paths it
  // names (fs). Every entry that matches counts the call; the first entry whose count reaches its
  // nth acts.
  FaultHit Check(std::string_view target, std::string_view op, std::optional<std::int64_t> number,
                 std::initializer_list<std::string_view> paths = {});
  // True when an entry that has not acted yet names that target: a call to any other target
  // cannot match, and need not be described for Check.
  [[nodiscard]] bool Targets(std::string_view target) const;

 private:
  struct Entry {
    FaultConfig config;
    std::string pathKey;  // normalized argPath
    std::uint64_t seen = 0;
    bool fired = false;
  };
  std::vector<Entry> entries_;
};

// A device path reduced for comparison: separators unified to "\", empty and "." parts dropped,
// ".." applied, ASCII letters in lower case, one leading "\".
std::string DevicePathKey(std::string_view utf8Path);

}  // namespace qelm::sim
