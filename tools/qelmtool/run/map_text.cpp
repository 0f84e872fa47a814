#include "qelmtool/run/map_text.h"

#include "qelmtool/run/nand_map.h"

namespace qelm::tool {

std::vector<std::string> MapText(const std::filesystem::path& deviceDir, const std::string& shown) {
  NandMap map;
  std::string error;
  if (!ReadNandMap(deviceDir, &map, &error)) return {"no map: " + error};
  return NandMapLines(map, shown);
}

}  // namespace qelm::tool
