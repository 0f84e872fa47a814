// The faults of a package as the --json of check and try give them: an array of objects with the
// part, the file when there is one, and the sentence.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "qelmtool/package/package_fault.h"

namespace qelm::tool {

// [{"part": ..., "file": ..., "what": ...}, ...], "file" left out where it is empty.
nlohmann::ordered_json FaultsJson(const std::vector<PackageFault>& faults);

// Reads what FaultsJson wrote; a key that is missing reads as empty.
std::vector<PackageFault> FaultsFromJson(const nlohmann::json& array);

}  // namespace qelm::tool
