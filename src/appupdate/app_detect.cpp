#include "appupdate/app_detect.h"

#include "core/file_exists.h"
#include "core/update_folder.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

namespace {

struct KnownFolder {
  const Char16* suffix;
  uint32_t bit;
};

// Tested in this order; the order is also the order of the presence lines.
const KnownFolder kKnownFolders[] = {
    {QTEXT("\\apps"), kAppsBit},
    {QTEXT("\\zunhelp"), kZunhelpBit},
    {QTEXT("\\manual"), kManualBit},
    {QTEXT("\\sound"), kSoundBit},
};

void TracePresent(Context& ctx, uint32_t bit) {
  switch (bit) {
    case kAppsBit:
      Trace(ctx.pf, QTEXT("QelmShell: apps folder is exist \r\n"));
      break;
    case kZunhelpBit:
      Trace(ctx.pf, QTEXT("QelmShell: zunhelp folder is exist \r\n"));
      break;
    case kManualBit:
      Trace(ctx.pf, QTEXT("QelmShell: manual folder is exist \r\n"));
      break;
    default:
      Trace(ctx.pf, QTEXT("QelmShell: sound folder is exist \r\n"));
      break;
  }
}

}  // namespace

int IsExistAPPS(Context& ctx, int kind) {
  Trace(ctx.pf, QTEXT("QelmShell: +IsExistAPPS \r\n"));
  PathBuffer root;
  if (!BuildAppDataFolder(kind, root) || !FileExists(ctx, root.c_str())) {
    Trace(ctx.pf, QTEXT("QelmShell: -IsExistAPPS FALSE\r\n"));
    return 0;
  }

  // Only a detection that found the root may change the flag.
  ctx.st.gdwAppFolderFlag = 0;
  for (size_t i = 0; i < QELM_COUNT_OF(kKnownFolders); ++i) {
    const KnownFolder& folder = kKnownFolders[i];
    // The roots are short constants, so the sub-paths always fit.
    PathBuffer path;
    if (!path.Assign(root.c_str(), folder.suffix)) continue;
    if (FileExists(ctx, path.c_str())) {
      TracePresent(ctx, folder.bit);
      ctx.st.gdwAppFolderFlag |= folder.bit;
    }
  }

  Trace(ctx.pf, QTEXT("QelmShell: -IsExistAPPS \r\n"));
  return 1;
}

}  // namespace appupdate
}  // namespace qelm
