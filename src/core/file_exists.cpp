#include "core/file_exists.h"

#include "platform/handles.h"

namespace qelm {

bool FileExists(Context& ctx, const Char16* path) {
  FindData data;
  const Search search(ctx.pf, ctx.pf.findFirstFile(path, &data));
  return search.valid();
}

}  // namespace qelm
