// Which image file of a pattern an update takes: the one with the greatest selection tag.
#pragma once

#include "core/shell_state.h"
#include "platform/path_buffer.h"
#include "platform/portable.h"
#include "platform/text_span.h"

namespace qelm {
namespace osupdate {

const size_t kTagLength = 6;

// The selection tag of a file name: up to six code units after the first underscore.
TextSpan SelectionTag(const TextSpan& fileName);

// pathBuffer holds the search pattern on entry and folder + "\" + chosen name on return (empty
// when nothing could be chosen). FindNewestImage traces the choice; ChooseNewestImage makes the
// same choice silently, for a look ahead at the file the update will take.
void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder);
void ChooseNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder);

}  // namespace osupdate
}  // namespace qelm
