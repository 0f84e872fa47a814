// Operations over whole folder trees, each in the order a recursive walk takes, with a stack use
// that does not grow with the depth (appupdate/folder_walk.h). CopyExeFile, CheckExeFile and
// GetFolderSize take folders that end in "\"; DeleteAllFile takes one without.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

int CopyExeFile(Context& ctx, const Char16* source, const Char16* target);
int CheckExeFile(Context& ctx, const Char16* source, const Char16* copy);
int DeleteAllFile(Context& ctx, const Char16* folder);
float GetFolderSize(Context& ctx, const Char16* folder);

}  // namespace appupdate
}  // namespace qelm
