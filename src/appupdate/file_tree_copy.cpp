#include "appupdate/braille_progress.h"
#include "appupdate/file_tree.h"
#include "appupdate/tree_entry.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm::appupdate {

namespace {

// Copies one file, replacing a target file of that name. A read-only target makes the first try
// fail; clearing its attributes and trying once more replaces it. The run's context travels
// with the copy so that the progress routine can keep its counts without global state.
int CopyOneFile(Context& ctx, const PathBuffer& source, const PathBuffer& target) {
  trace::Trace(ctx.pf, u"Copy: %s \r\n", source.c_str());
  if (ctx.pf.copyFileEx(source.c_str(), target.c_str(), &CopyProgressRoutine, &ctx, nullptr,
                        pf::kCopyFileRestartable) != 0) {
    return 1;
  }
  if (ctx.pf.setFileAttributes(target.c_str(), pf::kAttrNormal) == 0) {
    trace::Trace(ctx.pf, u"QelmShell: CopyExeFile SetFileAttributes %s fail \r\n", target.c_str());
    return 0;
  }
  if (ctx.pf.copyFileEx(source.c_str(), target.c_str(), &CopyProgressRoutine, &ctx, nullptr,
                        pf::kCopyFileRestartable) == 0) {
    trace::Trace(ctx.pf, u"QelmShell: CopyExeFile CopyFileEx %s fail \r\n", source.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

int CopyExeFile(Context& ctx, const char16_t* source, const char16_t* target) {
  trace::Trace(ctx.pf, u"OSUPDATE: +CopyExeFile %s %s \r\n", source, target);

  PathBuffer pattern;
  if (!pattern.Assign(source, u"*.*")) {
    // A folder whose contents cannot even be listed is not copied: that is a failure, not an
    // empty folder.
    trace::Trace(ctx.pf, u"CopyExeFile: CopyExeFile fail \r\n");
    return 0;
  }
  pf::FindData entry;
  pf::Search search = pf::FindFirst(ctx.pf, pattern.c_str(), &entry);
  if (!search.valid()) {
    if (!NothingToList(ctx.pf.getLastError())) {
      trace::Trace(ctx.pf, u"CopyExeFile: CopyExeFile fail \r\n");
      return 0;
    }
    trace::Trace(ctx.pf, u"OSUPDATE: -CopyExeFile \r\n");
    return 1;
  }

  PathBuffer from;
  PathBuffer to;
  do {
    if (IsDotEntry(entry)) continue;
    const bool fits = from.Assign(source, entry.name) && to.Assign(target, entry.name);
    if (IsFolderEntry(entry)) {
      if (fits) ctx.pf.createDirectory(to.c_str());  // an existing folder is merged into
      if (!fits || !from.Append(u"\\") || !to.Append(u"\\") ||
          CopyExeFile(ctx, from.c_str(), to.c_str()) == 0) {
        trace::Trace(ctx.pf, u"CopyExeFile: CopyExeFile fail \r\n");
        return 0;
      }
    } else {
      if (!fits) {
        trace::Trace(ctx.pf, u"QelmShell: CopyExeFile CopyFileEx %s fail \r\n",
                     static_cast<const char16_t*>(entry.name));
        return 0;
      }
      if (CopyOneFile(ctx, from, to) == 0) return 0;
    }
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);

  search.reset();
  trace::Trace(ctx.pf, u"OSUPDATE: -CopyExeFile \r\n");
  return 1;
}

}  // namespace qelm::appupdate
