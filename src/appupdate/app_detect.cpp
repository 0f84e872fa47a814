#include "appupdate/app_detect.h"

#include "core/file_exists.h"
#include "core/update_folder.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm::appupdate {

namespace {

struct KnownFolder {
  const char16_t* suffix;
  std::uint32_t bit;
};

// Tested in this order; the order is also the order of the presence lines.
constexpr KnownFolder kKnownFolders[] = {
    {u"\\apps", kAppsBit},
    {u"\\zunhelp", kZunhelpBit},
    {u"\\manual", kManualBit},
    {u"\\sound", kSoundBit},
};

void TracePresent(Context& ctx, std::uint32_t bit) {
  switch (bit) {
    case kAppsBit:
      trace::Trace(ctx.pf, u"QelmShell: apps folder is exist \r\n");
      break;
    case kZunhelpBit:
      trace::Trace(ctx.pf, u"QelmShell: zunhelp folder is exist \r\n");
      break;
    case kManualBit:
      trace::Trace(ctx.pf, u"QelmShell: manual folder is exist \r\n");
      break;
    default:
      trace::Trace(ctx.pf, u"QelmShell: sound folder is exist \r\n");
      break;
  }
}

}  // namespace

int IsExistAPPS(Context& ctx, int kind) {
  trace::Trace(ctx.pf, u"QelmShell: +IsExistAPPS \r\n");
  PathBuffer root;
  if (!BuildAppDataFolder(kind, root) || !FileExists(ctx, root.c_str())) {
    trace::Trace(ctx.pf, u"QelmShell: -IsExistAPPS FALSE\r\n");
    return 0;
  }

  // Only a detection that found the root may change the flag.
  ctx.st.gdwAppFolderFlag = 0;
  for (const KnownFolder& folder : kKnownFolders) {
    // The roots are short constants, so the sub-paths always fit.
    PathBuffer path;
    if (!path.Assign(root.view(), folder.suffix)) continue;
    if (FileExists(ctx, path.c_str())) {
      TracePresent(ctx, folder.bit);
      ctx.st.gdwAppFolderFlag |= folder.bit;
    }
  }

  trace::Trace(ctx.pf, u"QelmShell: -IsExistAPPS \r\n");
  return 1;
}

}  // namespace qelm::appupdate
