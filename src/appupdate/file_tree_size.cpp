#include "appupdate/file_tree.h"
#include "appupdate/tree_entry.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"

namespace qelm {
namespace appupdate {

float GetFolderSize(Context& ctx, const Char16* folder) {
  // The total is a single-precision value on purpose: the progress share is computed from it,
  // and above 16,777,216 bytes it is the rounded sum, not the byte count.
  float total = 0.0f;
  PathBuffer pattern;
  if (!pattern.Assign(folder, QTEXT("*.*"))) return total;
  pf::FindData entry;
  const pf::Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) return total;

  PathBuffer path;
  do {
    if (IsDotEntry(entry)) continue;
    if (IsFolderEntry(entry)) {
      // A subfolder whose path does not fit adds nothing.
      if (path.Assign(folder, entry.name, QTEXT("\\")))
        total = GetFolderSize(ctx, path.c_str()) + total;
    } else {
      const float size =
          static_cast<float>(entry.sizeHigh) * 4294967296.0f + static_cast<float>(entry.sizeLow);
      total = size + total;
    }
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  return total;
}

}  // namespace appupdate
}  // namespace qelm
