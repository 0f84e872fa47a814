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

// What a backup left at "\NAND\apps_bk" holds (LeaveBackup), as Tree("\NAND") reads it back in
// place.
inline const Tree kLeftBackup = {{"apps/ZunTask.exe", "backed-up application"},
                                 {"apps/b.dll", "b"}};

// The backup an update left, marked as this shell marks its own, or not.
inline void LeaveBackup(DeviceFixture& dev, bool marked) {
  dev.WriteFile("\\NAND\\apps_bk\\ZunTask.exe", "backed-up application");
  dev.WriteFile("\\NAND\\apps_bk\\b.dll", "b");
  if (marked) dev.WriteFile("\\NAND\\apps_bk\\QelmShell-backup.mark", "");
}

}  // namespace qelm::testing
