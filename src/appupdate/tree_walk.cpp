#include "appupdate/tree_walk.h"

#include "appupdate/folder_walk.h"
#include "appupdate/tree_entry.h"

namespace qelm {
namespace appupdate {

namespace {

// The two trees side by side: the first is listed, the second follows it name for name.
class TwoTreeVisitor : public FolderVisitor {
 public:
  explicit TwoTreeVisitor(const TwoTreeRoutine& routine) : routine_(routine) {}

  virtual void Enter(Context& ctx, size_t, const Char16* source, const Char16* target) {
    routine_.TraceEnter(ctx, source, target);
  }
  virtual bool NotListed(Context& ctx, ListFailure why) {
    // A folder whose contents cannot even be listed is not handled: that is a failure, not an
    // empty folder.
    if (why != kListNothing) {
      routine_.TraceFail(ctx);
      return false;
    }
    routine_.TraceLeave(ctx);
    return true;
  }
  virtual Step Entry(Context& ctx, FolderWalk& walk, const FindData& entry) {
    const bool fits = walk.Extend(entry.name);
    if (IsFolderEntry(entry)) {
      // Every source folder exists under the target afterwards, empty ones included; one that
      // is there already is merged into.
      if (fits) ctx.pf.createDirectory(walk.path(1).c_str());
      if (!fits || !walk.Extend(QTEXT("\\"))) {
        routine_.TraceFail(ctx);
        return kFail;
      }
      return kDescend;
    }
    if (!fits) {
      routine_.TraceUnfitFile(ctx, entry.name);
      return kFail;
    }
    return routine_.EachFile(ctx, walk.path(0), walk.path(1)) == 0 ? kFail : kNextEntry;
  }
  virtual void ChildDone(Context&, FolderWalk&) {}
  virtual void ChildFailed(Context& ctx) { routine_.TraceFail(ctx); }
  virtual void Leave(Context& ctx) { routine_.TraceLeave(ctx); }

 private:
  const TwoTreeRoutine& routine_;
};

}  // namespace

int WalkTwoTrees(Context& ctx, const TwoTreeRoutine& routine, const Char16* source,
                 const Char16* target) {
  TwoTreeVisitor visitor(routine);
  FolderWalk walk(ctx, QTEXT("*.*"));
  return walk.Run(visitor, source, target) ? 1 : 0;
}

}  // namespace appupdate
}  // namespace qelm
