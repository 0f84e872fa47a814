// Where an update package waits on the device: a folder of fixed name on the storage root of an
// update source, with the application data in a subfolder of it. The OS update, the
// application update and the removal of the package all name it through these helpers.
#pragma once

#include "platform/path_buffer.h"

namespace qelm {

// Update source kinds. Every other value is taken for the flash disk.
inline constexpr int kSourceFlashDisk = 1;
inline constexpr int kSourceSd = 3;

inline constexpr char16_t kUpdateFolderName[] = u"\\TX90R-Update";
inline constexpr char16_t kAppDataName[] = u"\\APP_DATA";

// "flashdisk" for kind 1 and every unknown kind, "SD" for kind 3.
const char16_t* UpdateRootName(int kind);

// "\" + root + "\TX90R-Update" for the kind; false when it does not fit.
[[nodiscard]] bool BuildUpdateFolder(int kind, PathBuffer& out);

// The update folder + "\APP_DATA"; false when it does not fit.
[[nodiscard]] bool BuildAppDataFolder(int kind, PathBuffer& out);

}  // namespace qelm
