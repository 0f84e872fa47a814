#include "osupdate/update_source.h"

#include "core/file_exists.h"
#include "core/markers.h"
#include "core/update_folder.h"
#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm {
namespace osupdate {
namespace {

// With the pause below, a root that never appears costs at least 29 * 100 = 2900 ms before the
// wait gives up.
const int kRootAttempts = 29;
const uint32_t kRootPauseMs = 100;

}  // namespace

bool WaitForStorageRoot(Context& ctx, const Char16* root) {
  // The flash disk is mounted by the system shortly after the shell starts, so its absence at
  // the first look is normal; the pause also follows the last attempt.
  for (int attempt = 0; attempt < kRootAttempts; ++attempt) {
    FindData data;
    const Search search(ctx.pf, ctx.pf.findFirstFile(root, &data));
    if (search.valid()) {
      Trace(ctx.pf, QTEXT("Find %s success \r\n"), root);
      return true;
    }
    ctx.pf.sleep(kRootPauseMs);
  }
  return false;
}

int IsExistImageFile(Context& ctx, int kind) {
  Trace(ctx.pf, QTEXT("[QelmShell]IsExistImageFile ++ \r\n"));
  if (!WaitForStorageRoot(ctx, UpdateRootName(kind))) {
    Trace(ctx.pf, QTEXT("OSUPDATE: No Update Folder \r\n"));
    return 0;
  }
  PathBuffer folder;
  if (!BuildUpdateFolder(kind, folder)) return 0;
  Trace(ctx.pf, QTEXT("DirPath== %s \r\n"), folder.c_str());
  if (!FileExists(ctx, folder.c_str())) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot find Image Path \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  Trace(ctx.pf, QTEXT("Found Image Path! \r\n"));
  PathBuffer pattern;
  if (!pattern.Assign(folder.c_str(), kOsImagePattern)) return 0;
  Trace(ctx.pf, QTEXT("Find NK Image Path==%s \r\n"), pattern.c_str());
  if (!FileExists(ctx, pattern.c_str())) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot find NK image file \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  Trace(ctx.pf, QTEXT("[QelmShell]IsExistImageFile Found OS NK Image! \r\n"));
  return 1;
}

}  // namespace osupdate
}  // namespace qelm
