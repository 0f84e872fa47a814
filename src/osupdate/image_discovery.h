// Where an update comes from and which image file of a pattern is used.
#pragma once

#include <string_view>

#include "platform/path_buffer.h"
#include "shell/shell_state.h"

namespace qelm::osupdate {

inline constexpr char16_t kUpdateFolderName[] = u"\\TX90R-Update";
inline constexpr char16_t kOsImagePattern[] = u"\\X7nk_*.bin";
inline constexpr char16_t kEbootImagePattern[] = u"\\X7boot_*.nb0";
inline constexpr std::size_t kTagLength = 6;

// "flashdisk" for kind 1 and every unknown kind, "SD" for kind 3.
const char16_t* UpdateRootName(int kind);

// Builds "\" + root + "\TX90R-Update" for the kind; false when it does not fit.
[[nodiscard]] bool BuildUpdateFolder(int kind, PathBuffer& out);

// The selection tag of a file name: up to six code units after the first underscore.
std::u16string_view SelectionTag(std::u16string_view fileName);

// True when a directory search for path (a wildcard pattern allowed) finds an entry.
bool FileExists(Context& ctx, const char16_t* path);
// Up to 29 searches for the root folder with 100 ms pauses.
bool WaitForStorageRoot(Context& ctx, const char16_t* root);
// 1 when the update folder of the kind holds an OS image file.
int IsExistImageFile(Context& ctx, int kind);
// pathBuffer holds the search pattern on entry and folder + "\" + chosen name on return.
void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const char16_t* folder);

}  // namespace qelm::osupdate
