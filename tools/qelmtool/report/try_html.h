// The report of `qelmtool try` (one boot, one cut or a whole sweep) and of `sweep-merge` as one
// self-contained HTML page: no network, no other file; its style, pictures and script inline.
#pragma once

#include <filesystem>
#include <string>

#include "qelmtool/report/try_report.h"

namespace qelm::tool {

std::string TryHtml(const TryReport& report);

// Writes the page to file (replacing it whole); false with a message when it cannot be written.
[[nodiscard]] bool WriteHtmlReport(const TryReport& report, const std::filesystem::path& file,
                                   std::string* error);

}  // namespace qelm::tool
