// The NAND map of a device (as `qelmtool map` prints it) as lines of text, for a report that is
// printed later or kept as JSON.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

// shown names the device in the map's heading instead of its folder (a scratch copy, say).
std::vector<std::string> MapText(const std::filesystem::path& deviceDir, const std::string& shown);

}  // namespace qelm::tool
