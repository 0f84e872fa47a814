// The faults of a package as the --json of check and try give them: an array of objects with the
// code, the part, the file when there is one, and the sentence.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "qelmtool/package/package_fault.h"

namespace qelm::tool {

// [{"code": ..., "part": ..., "file": ..., "what": ...}, ...], "file" left out where it is empty.
nlohmann::ordered_json FaultsJson(const std::vector<PackageFault>& faults);

// Reads what FaultsJson wrote; a key other than the code that is missing reads as empty. False
// with a message when it is no array or a fault has no code of the catalogue.
[[nodiscard]] bool FaultsFromJson(const nlohmann::json& array, std::vector<PackageFault>* faults,
                                  std::string* error);

}  // namespace qelm::tool
