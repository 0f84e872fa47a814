#include "osupdate/newest_image.h"

#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm {
namespace osupdate {
namespace {

// The entry's name up to its terminating zero, never past the end of the field.
TextSpan NameOf(const FindData& entry) {
  return TextSpan(entry.name, BoundedTextLength(entry.name, kMaxPath));
}

}  // namespace

TextSpan SelectionTag(const TextSpan& fileName) {
  const size_t underscore = fileName.Find(QTEXT('_'));
  if (underscore == kTextNotFound) return TextSpan();
  return fileName.Sub(underscore + 1, kTagLength);
}

void ChooseNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder) {
  FindData entry;
  Search search(ctx.pf, ctx.pf.findFirstFile(pathBuffer.c_str(), &entry));
  // An empty buffer tells the caller that nothing could be chosen: every later open of it fails.
  pathBuffer.Clear();
  if (!search.valid()) return;

  // Tags are compared by code unit, not as numbers: r2.bin wins over r10.bin, and an upper-case
  // letter sorts below every lower-case one. Only a strictly greater tag replaces the best, so
  // ties keep the entry the search returned first.
  FindData best = entry;
  do {
    const TextSpan current = SelectionTag(NameOf(entry));
    if (SelectionTag(NameOf(best)) < current) best = entry;
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  search.reset();

  if (!pathBuffer.Assign(folder, QTEXT("\\")) || !pathBuffer.Append(NameOf(best))) {
    pathBuffer.Clear();
  }
}

void FindNewestImage(Context& ctx, PathBuffer& pathBuffer, const Char16* folder) {
  ChooseNewestImage(ctx, pathBuffer, folder);
  if (!pathBuffer.empty()) {
    Trace(ctx.pf, QTEXT("Update File Path : %s \r\n"), pathBuffer.c_str());
  }
}

}  // namespace osupdate
}  // namespace qelm
