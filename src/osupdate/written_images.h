// What goes of a package once one of its images is written: every image of that kind, so that no
// later boot writes one of them again, even when the package itself stays on the flash disk (a
// power cut later in the same boot, a removal that cannot move the folder).
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace osupdate {

// Deletes every file of the update folder g_szUpdateDir that matches pattern (one of the image
// patterns, or the bootloader's sidecar pattern), the file at the path written (when given) last
// and only once all others went: a cut part-way, or a file that stays, then leaves the image that
// was written, never an older one alone. Read-only files are made writable first. A file that
// stays is traced; true when every one went.
bool DeleteImagesOfKind(Context& ctx, const Char16* pattern, const Char16* written);

// The pattern of the bootloader's CRC sidecars.
const Char16 kEbootSidecarPattern[] = QTEXT("\\X7boot_*.nb0.crc");

}  // namespace osupdate
}  // namespace qelm
