#include "appupdate/tree_entry.h"

#include "platform/handles.h"

namespace qelm {
namespace appupdate {

EntryKind EntryAt(Context& ctx, const Char16* path) {
  FindData entry;
  const Search search(ctx.pf, ctx.pf.findFirstFile(path, &entry));
  if (!search.valid()) return NothingToList(ctx.pf.getLastError()) ? kNoEntry : kUnknownEntry;
  return IsFolderEntry(entry) ? kFolderEntry : kFileEntry;
}

}  // namespace appupdate
}  // namespace qelm
