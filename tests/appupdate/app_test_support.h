// What the application update tests share: the package paths and reading braille lines back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "appupdate/braille_progress.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"

namespace qelm::testing {

inline const std::string kAppData = "\\flashdisk\\TX90R-Update\\APP_DATA";

using Tree = std::vector<std::pair<std::string, std::string>>;

// Hex of a line as the device records it (lower case, two digits per cell).
inline std::string Hex(const std::uint8_t* cells, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", cells[i]);
    out += two;
  }
  return out;
}

inline std::string LineHex(std::int32_t percent) {
  std::uint8_t cells[kBrailleCells];
  appupdate::BuildBrailleLine(percent, cells);
  return Hex(cells, sizeof cells);
}

// The cells of every line the display received, in order.
inline std::vector<std::string> BrailleLines(const DeviceFixture& dev) {
  std::vector<std::string> out;
  for (const auto& j : OfKind(dev.Events(), "braille")) out.push_back(j.value("cells", ""));
  return out;
}

inline std::vector<std::string> Lines(std::initializer_list<std::int32_t> percents) {
  std::vector<std::string> out;
  for (std::int32_t p : percents) out.push_back(LineHex(p));
  return out;
}

// A device path as it is written inside a TOML string.
inline std::string TomlPath(const std::string& devicePath) {
  std::string out;
  for (char c : devicePath) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return "\"" + out + "\"";
}

inline std::string HeldOpen(const std::string& devicePath) {
  return "[files]\nheld_open = [" + TomlPath(devicePath) + "]\n";
}

// One [[fault]] entry of the file system that fails the n-th matching call.
inline std::string FsFault(const std::string& op, const std::string& devicePath, int nth = 1) {
  return FaultEntry("fs", op, TomlPath(devicePath), static_cast<std::uint64_t>(nth));
}

}  // namespace qelm::testing
