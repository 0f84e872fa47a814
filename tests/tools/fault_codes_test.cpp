// The fault codes: the list people read (docs/faults.md) holds exactly the codes of the catalogue,
// and a code read back from a result is one of them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "qelmtool/package/fault_codes.h"

namespace qelm::testing {
namespace {

// Takes the code from table rows that open with a cell in backticks, so "| `crc-mismatch` |" gives
// crc-mismatch; other lines are passed over. If the file cannot be opened the set stays empty, and
// the caller then reports each catalogue code as missing.
std::set<std::string> DocumentedCodes() {
  std::ifstream in(std::string(QELM_SOURCE_DIR) + "/docs/faults.md");
  std::set<std::string> codes;
  const std::regex row(R"(^\| `([^`]+)` \|)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) {
      // A set would swallow a repeated row silently; insert's second is false for a code already
      // held, which makes the repeat a failure.
      EXPECT_TRUE(codes.insert(m[1]).second) << m[1] << " is listed twice";
    }
  }
  return codes;
}

TEST(FaultCodes, TheDocumentListsExactlyTheCatalogue) {
  std::set<std::string> catalogue;
  for (const tool::FaultCodeInfo& info : tool::kFaultCodes) catalogue.insert(info.code);
  const std::set<std::string> documented = DocumentedCodes();
  // Two one-way passes instead of one set comparison, so a failure names the code and the side
  // that lacks it.
  for (const std::string& c : catalogue) {
    EXPECT_TRUE(documented.count(c)) << c << " is missing from docs/faults.md";
  }
  for (const std::string& c : documented) {
    EXPECT_TRUE(catalogue.count(c)) << c << " in docs/faults.md is no code of kFaultCodes";
  }
}

TEST(FaultCodes, OnlyCodesOfTheCatalogueAreReadBack) {
  const std::optional<tool::FaultCode> known = tool::FaultCode::Find("crc-mismatch");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(*known, tool::FaultCode("crc-mismatch"));
  EXPECT_STREQ(known->text(), "crc-mismatch");
  // Near misses: empty, a prefix, another case, a trailing space. Only the exact whole text may be
  // found.
  for (const char* unknown : {"", "crc", "CRC-MISMATCH", "crc-mismatch "}) {
    EXPECT_FALSE(tool::FaultCode::Find(unknown).has_value()) << "'" << unknown << "'";
  }
}

}  // namespace
}  // namespace qelm::testing
