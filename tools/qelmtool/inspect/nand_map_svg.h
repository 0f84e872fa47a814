// The NAND block map as an SVG picture: one square per block coloured by its kind (the colours of
// the legend), bad blocks crossed out, the TOC and the OS image's range named, a ruler of the
// columns and the number of each row's first block (and, on a small device, every block's number
// in its square), so that a screenshot still tells every block; the blocks a boot changed
// outlined; a legend of the kinds the device has with their counts. The picture's size follows
// the device. It is plain SVG 1.1 that browsers and rsvg-convert show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qelmtool/inspect/nand_map.h"

namespace qelm::tool {

// title is the picture's heading ("NAND of dev: 128 blocks"); tocFolder goes into the caption's
// OS image line as in OsImageLine; changed lists the blocks a boot changed, in rising order.
std::string NandMapSvg(const NandMap& map, const std::string& title, const std::string& tocFolder,
                       const std::vector<std::uint32_t>& changed = {});

// The NAND before and after a boot in one picture: each row of blocks drawn twice, before above
// after, the changed blocks outlined in both. The maps are of one device (the same count of
// blocks). For the HTML report, which embeds it.
std::string NandMapPairSvg(const NandMap& before, const NandMap& after,
                           const std::vector<std::uint32_t>& changed, const std::string& title);

// Writes the picture of the map to file (replacing it whole); false with a message when the file
// cannot be written.
[[nodiscard]] bool WriteNandMapSvg(const NandMap& map, const std::filesystem::path& file,
                                   const std::string& title, const std::string& tocFolder,
                                   std::string* error,
                                   const std::vector<std::uint32_t>& changed = {});

}  // namespace qelm::tool
