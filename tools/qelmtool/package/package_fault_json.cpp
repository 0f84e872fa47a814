/*
 * Turns package faults into a JSON array and back, one object per fault in the same order, so that
 * a list written and read again compares equal.
 */
#include "qelmtool/package/package_fault_json.h"

namespace qelm::tool {

nlohmann::ordered_json FaultsJson(const std::vector<PackageFault>& faults) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const PackageFault& f : faults) {
    nlohmann::ordered_json e;
    e["part"] = f.part;
    if (!f.file.empty()) e["file"] = f.file;
    e["what"] = f.what;
    a.push_back(std::move(e));
  }
  return a;
}

std::vector<PackageFault> FaultsFromJson(const nlohmann::json& array) {
  std::vector<PackageFault> out;
  for (const nlohmann::json& e : array) {
    // The defaults cover missing keys only; a value that is not a string makes value() throw.
    out.push_back({e.value("part", ""), e.value("file", ""), e.value("what", "")});
  }
  return out;
}

}  // namespace qelm::tool
