// The NAND maps of a device before and after a boot, for try's report: as text lines (as
// `qelmtool map` prints them) and, when asked, as a pair of SVG pictures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

// shown names the device in the map's heading instead of its folder (a scratch copy, say); a
// device whose flash cannot be read gives one line that says so.
std::vector<std::string> MapText(const std::filesystem::path& deviceDir, const std::string& shown);

}  // namespace qelm::tool
