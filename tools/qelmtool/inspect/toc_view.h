// The TOC page of a device as `qelmtool toc` shows it: the page field by field, its block's status
// and spare record, and the shell's own verdict on it (toc_inspection.h), as text and as JSON, and
// the TOC in the two lines of `try`.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "qelmtool/inspect/toc_inspection.h"

namespace qelm::tool {

// The text of `qelmtool toc` on stdout.
void PrintToc(const std::string& dir, const TocInspection& in);

// verdict, device (as shown), block, page, block_status, page_read, valid, check, reason, trace
// and, when the page was read, writable_back, signature, signature_text, boot_cfg, slots,
// tail_non_zero, spare: the object of `qelmtool toc --json` after its schema_version and command.
nlohmann::ordered_json TocJson(const TocInspection& in, const std::string& device);

// The TOC in try's two lines: its validity with the OS slot, and the serial and MAC.
std::vector<std::string> TocSummaryLines(const nlohmann::ordered_json& toc);

// Whether a TOC object read back from a --json result holds what the reports of it read (of a
// valid one: every slot and the boot configuration, of the types TocJson gives them); false with
// what is wrong when not. Results come from files that anyone can edit.
[[nodiscard]] bool TocJsonReadable(const nlohmann::ordered_json& toc, std::string* error);

}  // namespace qelm::tool
