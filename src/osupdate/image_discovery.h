// Where an update comes from and which image file of a pattern is used.
#pragma once

#include <string_view>

#include "core/file_exists.h"
#include "core/shell_state.h"
#include "core/update_folder.h"
#include "platform/path_buffer.h"

namespace qelm::osupdate {

inline constexpr char16_t kOsImagePattern[] = u"\\X7nk_*.bin";
inline constexpr char16_t kEbootImagePattern[] = u"\\X7boot_*.nb0";
inline constexpr std::size_t kTagLength = 6;

// The selection tag of a file name: up to six code units after the first underscore.
std::u16string_view SelectionTag(std::u16string_view fileName);

// Up to 29 searches for the root folder with 100 ms pauses.
bool WaitForStorageRoot(Context& ctx, const char16_t* root);
// 1 when the update folder of the kind holds an OS image file.
int IsExistImageFile(Context& ctx, int kind);
// pathBuffer holds the search pattern on entry and folder + "\" + chosen name on return.
void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const char16_t* folder);

}  // namespace qelm::osupdate
