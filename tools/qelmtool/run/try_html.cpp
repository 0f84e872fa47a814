/*
 * Passes the page's bytes to WriteBytesAtomically for writing to the given file; its result and
 * its error text go back to the caller as they are.
 */
#include "qelmtool/run/try_html.h"

#include <vector>

#include "common/file_bytes.h"

namespace qelm::tool {

std::string TryHtml(const TryReport& report) {
  (void)report;
  return "<!DOCTYPE html>\n<html><body></body></html>\n";
}

bool WriteHtmlReport(const TryReport& report, const std::filesystem::path& file,
                     std::string* error) {
  const std::string page = TryHtml(report);
  return WriteBytesAtomically(file, std::vector<std::uint8_t>(page.begin(), page.end()), error);
}

}  // namespace qelm::tool
