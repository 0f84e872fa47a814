// Where an update package waits on the device: a folder of fixed name on the storage root of an
// update source, with the application data in a subfolder of it. The OS update, the
// application update and the removal of the package all name it through these helpers.
#pragma once

#include "platform/path_buffer.h"
#include "platform/portable.h"

namespace qelm {

// Update source kinds. Every other value is taken for the flash disk.
const int kSourceFlashDisk = 1;
const int kSourceSd = 3;

const Char16 kUpdateFolderName[] = QTEXT("\\TX90R-Update");
const Char16 kAppDataName[] = QTEXT("\\APP_DATA");

// "flashdisk" for kind 1 and every unknown kind, "SD" for kind 3.
const Char16* UpdateRootName(int kind);

// "\" + root + "\TX90R-Update" for the kind; false when it does not fit.
QELM_NODISCARD bool BuildUpdateFolder(int kind, PathBuffer& out);

// The update folder + "\APP_DATA"; false when it does not fit.
QELM_NODISCARD bool BuildAppDataFolder(int kind, PathBuffer& out);

}  // namespace qelm
