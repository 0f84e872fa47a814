// Where an OS update comes from: the update folder of a kind, once its storage is there, and the
// patterns of the image files it may hold.
#pragma once

#include "core/shell_state.h"
#include "platform/portable.h"

namespace qelm {
namespace osupdate {

const Char16 kOsImagePattern[] = QTEXT("\\X7nk_*.bin");
const Char16 kEbootImagePattern[] = QTEXT("\\X7boot_*.nb0");

// Up to 29 searches for the root folder with 100 ms pauses.
bool WaitForStorageRoot(Context& ctx, const Char16* root);
// 1 when the update folder of the kind holds an OS image file.
int IsExistImageFile(Context& ctx, int kind);

}  // namespace osupdate
}  // namespace qelm
