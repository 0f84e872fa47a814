// Deleting a file that is the shell's to delete, read-only or not: a read-only image, package file
// or leftover that stayed would be taken up again at the next boot.
#pragma once

#include "core/shell_state.h"

namespace qelm {

// Clears the file's attributes and deletes it; nonzero when it went. A file that refuses the
// change fails its deletion, and the platform's last error is then the deletion's.
int DeleteFileEvenReadOnly(Context& ctx, const Char16* path);

}  // namespace qelm
