/*
 * Turns package faults into JSON and back, with the code's text as the link: FaultCode::Find maps
 * it to a catalogue entry again.
 */
#include "qelmtool/package/package_fault_json.h"

namespace qelm::tool {

nlohmann::ordered_json FaultsJson(const std::vector<PackageFault>& faults) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const PackageFault& f : faults) {
    nlohmann::ordered_json e;
    e["code"] = f.code.text();
    e["part"] = f.part;
    if (!f.file.empty()) e["file"] = f.file;
    e["what"] = f.what;
    a.push_back(std::move(e));
  }
  return a;
}

// On false, faults keeps the entries read before the refused one.
bool FaultsFromJson(const nlohmann::json& array, std::vector<PackageFault>* faults,
                    std::string* error) {
  faults->clear();
  if (!array.is_array()) {
    *error = "the faults are not an array";
    return false;
  }
  for (const nlohmann::json& e : array) {
    // value() throws on a non-object, so such an element reads as an empty code and ends in the
    // error below.
    const std::string code = e.is_object() ? e.value("code", "") : "";
    const std::optional<FaultCode> known = FaultCode::Find(code);
    if (!known) {
      *error = "a fault has no code this qelmtool knows (\"" + code + "\")";
      return false;
    }
    faults->push_back({*known, e.value("part", ""), e.value("file", ""), e.value("what", "")});
  }
  return true;
}

}  // namespace qelm::tool
