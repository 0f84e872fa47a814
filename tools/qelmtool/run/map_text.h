// The NAND maps of a device before and after a boot, for try's report: as text lines (as
// `qelmtool map` prints them) and, when asked, as a pair of SVG pictures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

// The map of the scratch copy in deviceDir, read once for both: its text lines into *text (unless
// that is null) and its picture into svgFile (unless that is empty). shown names the device in
// the heading instead of its folder. A flash that cannot be read gives one text line that says
// so, and with a picture asked for false with the message, as does a picture that cannot be
// written.
[[nodiscard]] bool MapOfCopy(const std::filesystem::path& deviceDir, const std::string& shown,
                             std::vector<std::string>* text, const std::filesystem::path& svgFile,
                             std::string* error);

}  // namespace qelm::tool
