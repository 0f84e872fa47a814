// The one sentence every program says for the same mistake with a device folder: a folder that
// does not exist, a file where the folder should be, a folder that is no device; and the same
// for any other folder a command is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qelm::tool {

// Nothing when dir holds a device (a folder with a readable device.toml, if any, and a nand.img
// of the size it gives); otherwise what is wrong and what to do, naming dir as it was given.
std::optional<std::string> DeviceFolderProblem(const std::filesystem::path& dir);

// Nothing when dir is a folder (an update folder, an application folder); otherwise what it is,
// naming dir as it was given.
std::optional<std::string> FolderProblem(const std::filesystem::path& dir);

}  // namespace qelm::tool
