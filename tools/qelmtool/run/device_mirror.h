// Brings a copy of a device folder to the state of its original by copying only what may have
// changed on either side: the flash blocks and the entries of the file system that a watch of the
// shell's calls names. The power-cut sweep keeps one copy per worker this way, next to the device
// its boot runs on, at the cost of what a cut and a recovery change rather than of the whole
// device.
#pragma once

#include <filesystem>
#include <string>

#include "qelmtool/run/device_watch.h"

namespace qelm::tool {

// Makes nand.img and fs/ of the device folder `to` equal to those of `from` wherever changes
// says either may differ (everything: the whole of both). device.toml and log/ are left alone.
[[nodiscard]] bool MirrorChanges(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const DeviceChanges& changes, std::string* error);
// The same for fs/ alone, for a copy whose boots read their flash from elsewhere.
[[nodiscard]] bool MirrorFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                               const DeviceChanges& changes, std::string* error);

}  // namespace qelm::tool
