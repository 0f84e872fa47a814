// The NAND block map as JSON: the object `qelmtool map --json` prints (after its schema_version
// and command) and `try --json` carries for the flash before and after a boot, and the way back
// from it, for the results that are read again (sweep-merge).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "qelmtool/inspect/nand_map.h"

namespace qelm::tool {

// verdict, device (as shown), blocks, pages_per_block, map (one symbol per block), legend (symbol,
// kind, count; every kind), bad_blocks, toc_block, os_image (known, ttl_sectors, blocks_needed,
// blocks, passed_over, fits, holding_data, summary). tocFolder goes into the OS image's summary
// as in OsImageLine.
nlohmann::ordered_json NandMapJson(const NandMap& map, const std::string& device,
                                   const std::string& tocFolder);

// The map NandMapJson wrote, and its device; false with a message when j is not such an object.
[[nodiscard]] bool NandMapFromJson(const nlohmann::ordered_json& j, NandMap* map,
                                   std::string* device, std::string* error);

}  // namespace qelm::tool
