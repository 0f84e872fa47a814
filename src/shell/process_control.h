// Starting a program: whether its file can be opened yet, and the start itself.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

// 1 when the file opens for reading, unshared.
int FileOpenable(Context& ctx, const Char16* path);
// Starts the program with the command line (none: NULL) into g_ProcInfo; 1 when it started.
int RunProcess(Context& ctx, const Char16* path, const Char16* commandLine);

}  // namespace shell
}  // namespace qelm
