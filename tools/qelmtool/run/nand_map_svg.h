// The NAND block map as an SVG picture: one square per block coloured by its kind (the colours of
// the legend), bad blocks crossed out, the TOC and the OS image's range named, a legend with the
// count of each kind. The picture is plain SVG 1.1 that browsers and rsvg-convert show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qelmtool/run/nand_map.h"

namespace qelm::tool {

// title is the picture's heading ("NAND of dev: 128 blocks"); tocFolder goes into the caption's
// OS image line as in OsImageLine.
std::string NandMapSvg(const NandMap& map, const std::string& title, const std::string& tocFolder,
                       const std::vector<std::uint32_t>& changed = {});

// Writes the picture of the map to file (replacing it whole); false with a message when the file
// cannot be written.
[[nodiscard]] bool WriteNandMapSvg(const NandMap& map, const std::filesystem::path& file,
                                   const std::string& title, const std::string& tocFolder,
                                   std::string* error,
                                   const std::vector<std::uint32_t>& changed = {});

}  // namespace qelm::tool
