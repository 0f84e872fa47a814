// The TOC page of a device as `qelmtool toc` shows it: the page field by field, its block's status
// and spare record, and the shell's own verdict on it (TOC_Read over a read-only view of the
// flash). The same inspection gives the TOC that `try --json` carries before and after a boot.
#pragma once

#include <nlohmann/json.hpp>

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

// The text of `qelmtool toc` on stdout.
void PrintToc(const std::string& dir, const TocInspection& in);

// verdict, device (as shown), block, page, block_status, page_read, valid, check, reason, trace
// and, when the page was read, writable_back, signature, signature_text, boot_cfg, slots,
// tail_non_zero, spare: the object of `qelmtool toc --json` after its schema_version and command.
nlohmann::ordered_json TocJson(const TocInspection& in, const std::string& device);

// The TOC in try's two lines: its validity with the OS slot, and the serial and MAC.
std::vector<std::string> TocSummaryLines(const nlohmann::ordered_json& toc);

}  // namespace qelm::tool
