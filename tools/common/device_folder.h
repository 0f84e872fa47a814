// The one sentence every program says for the same mistake with a device folder: a folder that
// does not exist, a file where the folder should be, a folder that is no device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qelm::tool {

// Nothing when dir holds a device (a folder with a nand.img); otherwise what is wrong and what
// to do, naming dir as it was given.
std::optional<std::string> DeviceFolderProblem(const std::filesystem::path& dir);

}  // namespace qelm::tool
