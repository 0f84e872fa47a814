// Where an update comes from and which image file of a pattern is used.
#pragma once

#include "core/file_exists.h"
#include "core/shell_state.h"
#include "core/update_folder.h"
#include "platform/path_buffer.h"
#include "platform/portable.h"
#include "platform/text_span.h"

namespace qelm {
namespace osupdate {

const Char16 kOsImagePattern[] = QTEXT("\\X7nk_*.bin");
const Char16 kEbootImagePattern[] = QTEXT("\\X7boot_*.nb0");
const size_t kTagLength = 6;

// The selection tag of a file name: up to six code units after the first underscore.
TextSpan SelectionTag(const TextSpan& fileName);

// Up to 29 searches for the root folder with 100 ms pauses.
bool WaitForStorageRoot(Context& ctx, const Char16* root);
// 1 when the update folder of the kind holds an OS image file.
int IsExistImageFile(Context& ctx, int kind);
// pathBuffer holds the search pattern on entry and folder + "\" + chosen name on return (empty
// when nothing could be chosen). FindNewestImage traces the choice; ChooseNewestImage makes the
// same choice silently, for a look ahead at the file the update will take.
void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder);
void ChooseNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder);

}  // namespace osupdate
}  // namespace qelm
