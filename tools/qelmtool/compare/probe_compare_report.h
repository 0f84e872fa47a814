// What qelmtool probe-compare tells: each fact where the device parts from the simulation, with
// what the simulation does and what that changes for the shell, then the device's own state and
// the device folder that would stand for it; as text or as one JSON object.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "qelmtool/compare/probe_compare.h"
#include "qelmtool/compare/probe_file.h"

namespace qelm::tool {

struct ProbeCompareReport {
  std::string file;    // as given
  std::string device;  // the device folder as given; empty when one was made from the report
  std::string format;  // the report's format version
  std::size_t facts = 0;
  ProbedState state;
  ProbeComparison comparison;

  [[nodiscard]] bool matches() const { return comparison.differences.empty(); }
};

// The qelmtool init line and device.toml of a device folder that stands for the probed device.
std::string InitCommandFor(const ProbedState& state);

void PrintProbeCompareText(const ProbeCompareReport& r);
nlohmann::ordered_json ProbeCompareJson(const ProbeCompareReport& r);

}  // namespace qelm::tool
