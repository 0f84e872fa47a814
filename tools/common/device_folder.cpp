#include "common/device_folder.h"

#include <system_error>

#include "sim/nand_image.h"

namespace qelm::tool {

namespace fs = std::filesystem;

std::optional<std::string> FolderProblem(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::exists(status)) return dir.string() + " does not exist";
  if (!fs::is_directory(status)) return dir.string() + " is a file, not a folder";
  return std::nullopt;
}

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
  // Its configuration and the image's size are judged here, on the folder as given, rather than
  // later on a scratch copy whose name would mean nothing to the user.
  std::string error;
  if (sim::NandImage::OpenDevice(dir, false, &error) == nullptr) return error;
  return std::nullopt;
}

}  // namespace qelm::tool
