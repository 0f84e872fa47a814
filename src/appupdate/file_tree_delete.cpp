#include "appupdate/file_tree_delete.h"

#include "appupdate/folder_walk.h"
#include "appupdate/tree_entry.h"
#include "core/file_delete.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

namespace {

// The folder's own path has no final "\", and neither has a subfolder's.
class DeleteVisitor : public FolderVisitor {
 public:
  virtual void Enter(Context&, size_t, const Char16*, const Char16*) {}
  // A missing or empty folder has nothing to delete; one whose listing does not fit has failed.
  virtual bool NotListed(Context& ctx, ListFailure why) {
    if (why != kListUnfit) return true;
    ChildFailed(ctx);
    return false;
  }
  virtual Step Entry(Context& ctx, FolderWalk& walk, const FindData& entry) {
    const bool folder = IsFolderEntry(entry);
    if (!walk.Extend(QTEXT("\\"), entry.name)) {
      if (folder) {
        ChildFailed(ctx);
      } else {
        Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteFile %s fail \r\n"),
              static_cast<const Char16*>(entry.name));
      }
      return kFail;
    }
    if (folder) return kDescend;
    // Read-only files are deleted too; a file that refuses the change fails its deletion.
    const Char16* path = walk.path(0).c_str();
    if (DeleteFileEvenReadOnly(ctx, path) == 0) {
      Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteFile %s fail \r\n"), path);
      return kFail;
    }
    return kNextEntry;
  }
  // The emptied subfolder goes, its search closed. One that stays (held by someone, say) is
  // reported; the rest is still deleted.
  virtual void ChildDone(Context& ctx, FolderWalk& walk) {
    const Char16* path = walk.path(0).c_str();
    if (ctx.pf.removeDirectory(path) == 0) {
      Trace(ctx.pf, QTEXT("DeleteAllFile: RemoveDirectory %s fail \r\n"), path);
    }
  }
  virtual void ChildFailed(Context& ctx) {
    Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteAllFile fail \r\n"));
  }
  virtual void Leave(Context&) {}
};

}  // namespace

int DeleteAllFile(Context& ctx, const Char16* folder) {
  DeleteVisitor visitor;
  FolderWalk walk(ctx, QTEXT("\\*.*"));
  return walk.Run(visitor, folder, NULL) ? 1 : 0;
}

}  // namespace appupdate
}  // namespace qelm
