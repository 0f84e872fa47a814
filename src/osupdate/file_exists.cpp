/*
 * Reports whether a search for the path finds an entry; data is left unexamined.
 */
#include "osupdate/image_discovery.h"
#include "platform/handles.h"

namespace qelm::osupdate {

bool FileExists(Context& ctx, const char16_t* path) {
  pf::FindData data;
  const pf::Search search = pf::FindFirst(ctx.pf, path, &data);
  return search.valid();
}

}  // namespace qelm::osupdate
