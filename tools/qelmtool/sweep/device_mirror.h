// Brings the file system of a copy of a device folder to the state of its original by copying
// only what may have changed on either side: the entries that a watch of the shell's calls names.
// The power-cut sweep keeps one copy per worker this way, next to the device its trunk boot runs
// on, at the cost of what a cut and a recovery change rather than of the whole device (the
// recoveries read the flash from the trunk's own image, so the copy's flash is never brought
// along).
#pragma once

#include <filesystem>
#include <string>

#include "qelmtool/sweep/device_watch.h"

namespace qelm::tool {

// Makes fs/ of the device folder `to` equal to that of `from` wherever changes says either may
// differ (everything: the whole of it). nand.img, device.toml and log/ are left alone.
[[nodiscard]] bool MirrorFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                               const DeviceChanges& changes, std::string* error);

}  // namespace qelm::tool
