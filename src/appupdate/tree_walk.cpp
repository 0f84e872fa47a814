#include "appupdate/tree_walk.h"

#include "appupdate/tree_entry.h"
#include "platform/handles.h"

namespace qelm {
namespace appupdate {

int WalkTwoTrees(Context& ctx, const TwoTreeRoutine& routine, const Char16* source,
                 const Char16* target) {
  routine.TraceEnter(ctx, source, target);

  PathBuffer pattern;
  if (!pattern.Assign(source, QTEXT("*.*"))) {
    // A folder whose contents cannot even be listed is not handled: that is a failure, not an
    // empty folder.
    routine.TraceFail(ctx);
    return 0;
  }
  pf::FindData entry;
  pf::Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) {
    if (!NothingToList(ctx.pf.getLastError())) {
      routine.TraceFail(ctx);
      return 0;
    }
    routine.TraceLeave(ctx);
    return 1;
  }

  PathBuffer from;
  PathBuffer to;
  do {
    if (IsDotEntry(entry)) continue;
    const bool fits = from.Assign(source, entry.name) && to.Assign(target, entry.name);
    if (IsFolderEntry(entry)) {
      // Every source folder exists under the target afterwards, empty ones included; one that
      // is there already is merged into.
      if (fits) ctx.pf.createDirectory(to.c_str());
      if (!fits || !from.Append(QTEXT("\\")) || !to.Append(QTEXT("\\")) ||
          WalkTwoTrees(ctx, routine, from.c_str(), to.c_str()) == 0) {
        routine.TraceFail(ctx);
        return 0;
      }
    } else {
      if (!fits) {
        routine.TraceUnfitFile(ctx, entry.name);
        return 0;
      }
      if (routine.EachFile(ctx, from, to) == 0) return 0;
    }
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);

  search.reset();
  routine.TraceLeave(ctx);
  return 1;
}

}  // namespace appupdate
}  // namespace qelm
