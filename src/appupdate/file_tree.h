// Recursive operations over folder trees. CopyExeFile, CheckExeFile and GetFolderSize take
// folders that end in "\"; DeleteAllFile takes one without.
#pragma once

#include "core/shell_state.h"

namespace qelm::appupdate {

int CopyExeFile(Context& ctx, const char16_t* source, const char16_t* target);
int CheckExeFile(Context& ctx, const char16_t* source, const char16_t* copy);
int DeleteAllFile(Context& ctx, const char16_t* folder);
float GetFolderSize(Context& ctx, const char16_t* folder);

}  // namespace qelm::appupdate
