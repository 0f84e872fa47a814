#include "core/file_exists.h"

#include "platform/handles.h"

namespace qelm {

bool FileExists(Context& ctx, const char16_t* path) {
  pf::FindData data;
  const pf::Search search = pf::FindFirst(ctx.pf, path, &data);
  return search.valid();
}

}  // namespace qelm
