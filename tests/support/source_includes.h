// The project headers the sources of a folder include, for the tests that hold the layers to
// their order: what a layer includes is what it depends on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelm::testing {

// The project headers a source file includes in quotes ("sim/device.h"), in the order written.
std::vector<std::string> QuotedIncludes(const std::filesystem::path& file);

// The .h and .cpp files directly in folder, sorted.
std::vector<std::filesystem::path> SourcesIn(const std::filesystem::path& folder);

// Whether text begins with prefix.
bool StartsWith(const std::string& text, const std::string& prefix);

}  // namespace qelm::testing
