#include "appupdate/file_tree_copy.h"

#include "appupdate/braille_progress.h"
#include "appupdate/tree_walk.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"
#include "signature/listed_files.h"

namespace qelm {
namespace appupdate {

namespace {

// Copies one file, replacing a target file of that name. A read-only target makes the first try
// fail; clearing its attributes and trying once more replaces it. The run's context travels
// with the copy so that the progress routine can keep its counts without global state.
int CopyOneFile(Context& ctx, const PathBuffer& source, const PathBuffer& target) {
  Trace(ctx.pf, QTEXT("Copy: %s \r\n"), source.c_str());
  if (ctx.pf.copyFileEx(source.c_str(), target.c_str(), &CopyProgressRoutine, &ctx, NULL,
                        kCopyFileRestartable) != 0) {
    return 1;
  }
  if (ctx.pf.setFileAttributes(target.c_str(), kAttrNormal) == 0) {
    Trace(ctx.pf, QTEXT("QelmShell: CopyExeFile SetFileAttributes %s fail \r\n"), target.c_str());
    return 0;
  }
  if (ctx.pf.copyFileEx(source.c_str(), target.c_str(), &CopyProgressRoutine, &ctx, NULL,
                        kCopyFileRestartable) == 0) {
    Trace(ctx.pf, QTEXT("QelmShell: CopyExeFile CopyFileEx %s fail \r\n"), source.c_str());
    return 0;
  }
  return 1;
}

class CopyRoutine : public TwoTreeRoutine {
 public:
  virtual void TraceEnter(Context& ctx, const Char16* source, const Char16* target) const {
    Trace(ctx.pf, QTEXT("OSUPDATE: +CopyExeFile %s %s \r\n"), source, target);
  }
  virtual void TraceLeave(Context& ctx) const {
    Trace(ctx.pf, QTEXT("OSUPDATE: -CopyExeFile \r\n"));
  }
  virtual void TraceFail(Context& ctx) const {
    Trace(ctx.pf, QTEXT("CopyExeFile: CopyExeFile fail \r\n"));
  }
  virtual void TraceUnfitFile(Context& ctx, const Char16* name) const {
    Trace(ctx.pf, QTEXT("QelmShell: CopyExeFile CopyFileEx %s fail \r\n"), name);
  }
  virtual int EachFile(Context& ctx, const PathBuffer& from, const PathBuffer& to) const {
    // A signed package's file is held to its list in the copy just made, the bytes the device
    // will use.
    return CopyOneFile(ctx, from, to) != 0 &&
                   signature::ListedCopyMatches(ctx, from.c_str(), to.c_str())
               ? 1
               : 0;
  }
};

}  // namespace

int CopyExeFile(Context& ctx, const Char16* source, const Char16* target) {
  const CopyRoutine routine;
  return WalkTwoTrees(ctx, routine, source, target);
}

}  // namespace appupdate
}  // namespace qelm
