// What qelmtool compare tells: the first place where the seen boot leaves the expected one, with
// its surroundings, and every shell line missing, extra, changed or moved; as text or as one JSON
// object.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qelmtool/compare/capture_lines.h"
#include "qelmtool/compare/line_diff.h"

namespace qelm::tool {

// One side of the comparison: one boot's lines out of a capture or the simulated trace.
struct CompareSide {
  std::string name;  // how the report calls it ("the simulated boot", "before.log")
  bool simulated = false;
  CaptureLines lines;     // shell lines of the boot compared; others within its stretch
  std::size_t boots = 1;  // boots of the shell in the whole file
  std::size_t boot = 1;   // which of them (from 1)
};

struct CompareReport {
  std::string log;        // the seen capture, as given
  std::string reference;  // the expected capture as given; empty for a simulated boot
  std::string device;     // the device folder as given; empty for two captures
  std::string package;    // the update folder as given; empty without one
  CompareSide expected;
  CompareSide seen;
  LineComparison comparison;
  std::vector<std::string> notes;
  bool verbose = false;

  [[nodiscard]] bool matches() const { return comparison.divergences.empty(); }
};

void PrintCompareText(const CompareReport& r);
nlohmann::ordered_json CompareJson(const CompareReport& r);

}  // namespace qelm::tool
