#include "osupdate/image_discovery.h"
#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm::osupdate {
namespace {

// The entry's name up to its terminating zero, never past the end of the field.
std::u16string_view NameOf(const pf::FindData& entry) {
  std::size_t n = 0;
  while (n < pf::kMaxPath && entry.name[n] != 0) ++n;
  return {entry.name, n};
}

}  // namespace

std::u16string_view SelectionTag(std::u16string_view fileName) {
  const std::size_t underscore = fileName.find(u'_');
  if (underscore == std::u16string_view::npos) return {};
  return fileName.substr(underscore + 1, kTagLength);
}

void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const char16_t* folder) {
  pf::FindData entry;
  pf::Search search = pf::FindFirst(ctx.pf, pathBuffer.c_str(), &entry);
  // An empty buffer tells the caller that nothing could be chosen: every later open of it fails.
  pathBuffer.Clear();
  if (!search.valid()) return;

  // Tags are compared by code unit, not as numbers: r2.bin wins over r10.bin, and an upper-case
  // letter sorts below every lower-case one. Only a strictly greater tag replaces the best, so
  // ties keep the entry the search returned first.
  pf::FindData best = entry;
  do {
    const std::u16string_view current = SelectionTag(NameOf(entry));
    if (SelectionTag(NameOf(best)) < current) best = entry;
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  search.reset();

  if (!pathBuffer.Assign(folder, u"\\", NameOf(best))) return;
  trace::Trace(ctx.pf, u"Update File Path : %s \r\n", pathBuffer.c_str());
}

}  // namespace qelm::osupdate
