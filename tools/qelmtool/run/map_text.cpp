#include "qelmtool/run/map_text.h"

#include "qelmtool/run/nand_map.h"

namespace qelm::tool {

std::vector<std::string> MapText(const std::filesystem::path& deviceDir, const std::string& shown) {
  NandMap map;
  std::string error;
  if (!ReadNandMap(deviceDir, &map, &error)) return {"no map: " + error};
  // The copy is gone when the report is read, and `qelmtool toc` of the device the user named
  // would show its flash as it was, not as the boot left it: no pointer to it.
  return NandMapLines(map, shown, "");
}

}  // namespace qelm::tool
