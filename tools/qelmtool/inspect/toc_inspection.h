// The TOC page of a device and the shell's own verdict on it: the page as the flash driver hands
// it out, its block's status and spare record, and what TOC_Read makes of it over a read-only view
// of the flash. `qelmtool toc` shows it (toc_view.h), and `try --json` carries it before and after
// a boot, as the NAND map's model (nand_map.h) stands apart from its text, JSON and SVG.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "nand/sector_info.h"

namespace qelm::tool {

// Which of TOC_Read's checks refused the page, told by the line it traced.
struct TocVerdict {
  bool valid = false;
  std::string check;   // "read", "signature", "spare record", "version"; empty when valid
  std::string reason;  // one sentence for a person
  std::vector<std::string> trace;  // what TOC_Read wrote, as the shell would write it
};

struct TocInspection {
  bool pageRead = false;
  std::array<std::uint8_t, toc::kTocPageSize> bytes{};
  toc::TocPage page{};
  nand::SectorInfo spare{};
  bool statusRead = false;
  std::uint32_t blockStatus = 0;
  TocVerdict verdict;
};

// The TOC of the device in dir; false with a message when its flash cannot be read or opened.
[[nodiscard]] bool InspectToc(const std::filesystem::path& dir, TocInspection* in,
                              std::string* error);

// Whether the shell could store this page again: TOC_Write refuses an OS slot of no known kind.
[[nodiscard]] bool WritableBack(const toc::TocPage& p);

}  // namespace qelm::tool
