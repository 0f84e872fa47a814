#include "appupdate/file_tree.h"
#include "appupdate/tree_entry.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

int DeleteAllFile(Context& ctx, const Char16* folder) {
  PathBuffer pattern;
  if (!pattern.Assign(folder, QTEXT("\\*.*"))) {
    trace::Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteAllFile fail \r\n"));
    return 0;
  }
  pf::FindData entry;
  pf::Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) return 1;

  PathBuffer path;
  do {
    if (IsDotEntry(entry)) continue;
    const bool fits = path.Assign(folder, QTEXT("\\"), entry.name);
    if (IsFolderEntry(entry)) {
      if (!fits || DeleteAllFile(ctx, path.c_str()) == 0) {
        trace::Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteAllFile fail \r\n"));
        return 0;
      }
      // A folder that stays (held by someone, say) is reported; the rest is still deleted.
      if (ctx.pf.removeDirectory(path.c_str()) == 0) {
        trace::Trace(ctx.pf, QTEXT("DeleteAllFile: RemoveDirectory %s fail \r\n"), path.c_str());
      }
    } else {
      if (!fits) {
        trace::Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteFile %s fail \r\n"),
                     static_cast<const Char16*>(entry.name));
        return 0;
      }
      // Read-only files are deleted too; a file that refuses the change fails its deletion.
      ctx.pf.setFileAttributes(path.c_str(), pf::kAttrNormal);
      if (ctx.pf.deleteFile(path.c_str()) == 0) {
        trace::Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteFile %s fail \r\n"), path.c_str());
        return 0;
      }
    }
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  return 1;
}

}  // namespace appupdate
}  // namespace qelm
