#include "osupdate/written_images.h"

#include "core/file_delete.h"
#include "core/file_exists.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/text_span.h"
#include "platform/trace.h"

namespace qelm {
namespace osupdate {

namespace {

bool DeleteImageFile(Context& ctx, const Char16* path) {
  if (DeleteFileEvenReadOnly(ctx, path) != 0) return true;
  Trace(ctx.pf, QTEXT("OSUPDATE: DeleteFile %s fail Error(%d) \r\n"), path,
        static_cast<int32_t>(ctx.pf.getLastError()));
  return false;
}

}  // namespace

bool DeleteImagesOfKind(Context& ctx, const Char16* pattern, const Char16* written) {
  const Char16* folder = ctx.st.g_szUpdateDir.c_str();
  PathBuffer search;
  if (!search.Assign(folder, pattern)) return false;
  bool allGone = true;
  {
    FindData entry;
    const Search found(ctx.pf, ctx.pf.findFirstFile(search.c_str(), &entry));
    if (!found.valid()) {
      // Only a search that found nothing to find has shown that no other image is there.
      allGone = NothingToList(ctx.pf.getLastError());
    } else {
      PathBuffer path;
      do {
        // A folder of such a name is no image: no writer ever takes it.
        if ((entry.attributes & kAttrDirectory) != 0) continue;
        if (!path.Assign(folder, QTEXT("\\"), entry.name)) {
          Trace(ctx.pf, QTEXT("OSUPDATE: DeleteFile %s fail \r\n"),
                static_cast<const Char16*>(entry.name));
          allGone = false;
          continue;
        }
        // Spelt exactly as the search gave it: a name that differs from it in letter case alone
        // is another file on a host's file system, and may be another image.
        if (written != NULL && TextSpan(path.c_str()) == TextSpan(written)) continue;
        if (!DeleteImageFile(ctx, path.c_str())) allGone = false;
      } while (ctx.pf.findNextFile(found.get(), &entry) != 0);
    }
  }
  // The image that was written goes only when no other of its kind is left: written again at a
  // later boot it is the same image, where another one left alone would be older.
  if (written == NULL || !allGone) return allGone;
  return DeleteImageFile(ctx, written);
}

}  // namespace osupdate
}  // namespace qelm
