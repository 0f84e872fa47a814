#include "qelmtool/run/map_text.h"

#include "qelmtool/run/nand_map.h"
#include "qelmtool/run/nand_map_svg.h"

namespace qelm::tool {

bool MapOfCopy(const std::filesystem::path& deviceDir, const std::string& shown,
               std::vector<std::string>* text, const std::filesystem::path& svgFile,
               std::string* error) {
  if (text == nullptr && svgFile.empty()) return true;
  NandMap map;
  std::string why;
  const bool read = ReadNandMap(deviceDir, &map, &why);
  // The maps are of scratch copies, which the user cannot name, and `qelmtool toc` of the device
  // itself would show its flash as it was before the boot, not as the boot left it: no pointer
  // to it.
  if (text != nullptr) *text = read ? NandMapLines(map, shown, "") : std::vector{"no map: " + why};
  if (svgFile.empty()) return true;
  if (!read) {
    *error = why;
    return false;
  }
  return WriteNandMapSvg(map, svgFile, "NAND of " + shown, "", error);
}

}  // namespace qelm::tool
