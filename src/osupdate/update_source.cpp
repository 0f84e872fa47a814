#include "core/markers.h"
#include "osupdate/image_discovery.h"
#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm::osupdate {
namespace {

constexpr int kRootAttempts = 29;
constexpr std::uint32_t kRootPauseMs = 100;

}  // namespace

bool WaitForStorageRoot(Context& ctx, const char16_t* root) {
  // The flash disk is mounted by the system shortly after the shell starts, so its absence at
  // the first look is normal; the pause also follows the last attempt.
  for (int attempt = 0; attempt < kRootAttempts; ++attempt) {
    pf::FindData data;
    pf::Search search = pf::FindFirst(ctx.pf, root, &data);
    if (search.valid()) {
      trace::Trace(ctx.pf, u"Find %s success \r\n", root);
      return true;
    }
    ctx.pf.sleep(kRootPauseMs);
  }
  return false;
}

int IsExistImageFile(Context& ctx, int kind) {
  trace::Trace(ctx.pf, u"[QelmShell]IsExistImageFile ++ \r\n");
  if (!WaitForStorageRoot(ctx, UpdateRootName(kind))) {
    trace::Trace(ctx.pf, u"OSUPDATE: No Update Folder \r\n");
    return 0;
  }
  PathBuffer folder;
  if (!BuildUpdateFolder(kind, folder)) return 0;
  trace::Trace(ctx.pf, u"DirPath== %s \r\n", folder.c_str());
  if (!FileExists(ctx, folder.c_str())) {
    trace::Trace(ctx.pf, u"ERROR(%d)- Cannot find Image Path \r\n",
                 static_cast<std::int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  trace::Trace(ctx.pf, u"Found Image Path! \r\n");
  PathBuffer pattern;
  if (!pattern.Assign(folder.view(), kOsImagePattern)) return 0;
  trace::Trace(ctx.pf, u"Find NK Image Path==%s \r\n", pattern.c_str());
  if (!FileExists(ctx, pattern.c_str())) {
    trace::Trace(ctx.pf, u"ERROR(%d)- Cannot find NK image file \r\n",
                 static_cast<std::int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  trace::Trace(ctx.pf, u"[QelmShell]IsExistImageFile Found OS NK Image! \r\n");
  return 1;
}

}  // namespace qelm::osupdate
