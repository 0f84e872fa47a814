#include "common/device_folder.h"

#include <system_error>

namespace qelm::tool {

namespace fs = std::filesystem;

std::optional<std::string> DeviceFolderProblem(const fs::path& dir) {
  const std::string name = dir.string();
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::exists(status)) {
    return name + " does not exist (make a device there with: qelmtool init " + name + ")";
  }
  if (!fs::is_directory(status)) return name + " is a file, not a device folder";
  if (!fs::exists(dir / "nand.img", ec)) {
    return name + " is no device folder: it holds no nand.img (make a device with: qelmtool " +
           "init DIR)";
  }
  return std::nullopt;
}

}  // namespace qelm::tool
