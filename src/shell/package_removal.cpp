#include "shell/package_removal.h"

#include "appupdate/file_tree_delete.h"
#include "appupdate/tree_entry.h"
#include "core/file_delete.h"
#include "core/file_exists.h"
#include "core/update_folder.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/text_span.h"
#include "platform/trace.h"

namespace qelm {
namespace shell {

namespace {

// Removal folders are "\flashdisk\TX90R-Del0" to "\flashdisk\TX90R-Del9". No boot looks for a
// package under these names, and they are shorter than "TX90R-Update", so that every path of a
// package still fits a path buffer once the package has moved, and some that did not fit now do.
const Char16 kRemovalName[] = QTEXT("\\TX90R-Del");
const Char16 kRemovalPattern[] = QTEXT("\\TX90R-Del?");
const int kRemovalSlots = 10;
const size_t kRemovalNameUnits = QELM_COUNT_OF(kRemovalName) - 1;

// The shell's mark in a folder it removes. Anybody may make a folder of a removal name on the
// flash disk; only one that carries this mark is the shell's to delete. The mark is written into
// the update folder before the folder moves, so that it travels with the move, and it is the
// last entry deleted, so that a folder cut half-deleted still carries it.
const Char16 kRemovalMarkName[] = QTEXT("QelmShell-removal.mark");

bool BuildRemovalFolder(int slot, PathBuffer& out) {
  const Char16 digit[2] = {static_cast<Char16>(QTEXT('0') + slot), 0};
  return out.Assign(QTEXT("\\"), UpdateRootName(kSourceFlashDisk), kRemovalName, digit);
}

bool BuildMarkPath(const PathBuffer& folder, PathBuffer& out) {
  return out.Assign(folder.c_str(), QTEXT("\\"), kRemovalMarkName);
}

// The slot a search entry names, or -1 when it is no removal folder's name. The device's file
// system takes "tx90r-del3" for the same name as "TX90R-Del3", so the shell does too.
int SlotOf(const FindData& entry) {
  const Char16* name = entry.name;
  // The entry's name has no leading "\".
  const size_t prefix = kRemovalNameUnits - 1;
  if (!SameNameIgnoringCase(TextSpan(name, prefix), TextSpan(kRemovalName + 1, prefix))) {
    return -1;
  }
  const Char16 digit = name[prefix];
  if (digit < QTEXT('0') || digit > QTEXT('9') || name[prefix + 1] != 0) return -1;
  return digit - QTEXT('0');
}

// The removal folders that earlier boots left, one bit per slot: folders of a removal name, the
// shell's mark or not. The search is closed before anything is deleted.
unsigned LeftRemovalFolders(Context& ctx) {
  PathBuffer pattern;
  if (!pattern.Assign(QTEXT("\\"), UpdateRootName(kSourceFlashDisk), kRemovalPattern)) return 0;
  unsigned left = 0;
  FindData entry;
  Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) return 0;
  do {
    const int slot = SlotOf(entry);
    if (slot >= 0 && appupdate::IsFolderEntry(entry)) left |= 1u << slot;
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  return left;
}

// True when the folder carries the shell's mark. A search that is refused has not shown it, and
// a folder that may be somebody else's is left alone.
bool Marked(Context& ctx, const PathBuffer& folder) {
  PathBuffer mark;
  if (!BuildMarkPath(folder, mark)) return false;
  const appupdate::EntryKind there = appupdate::EntryAt(ctx, mark.c_str());
  return there == appupdate::kFileEntry || there == appupdate::kFolderEntry;
}

// Deletes a file of a removal folder, read-only ones too; path is null when the file's path does
// not fit a path buffer. False, after DeleteAllFile's line, when the file stays.
bool DeleteFileOfRemoval(Context& ctx, const Char16* path, const Char16* name) {
  if (path != NULL) {
    if (DeleteFileEvenReadOnly(ctx, path) != 0) return true;
  }
  Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteFile %s fail \r\n"), path != NULL ? path : name);
  return false;
}

// Everything in the folder but the mark; true when all of it went. As in DeleteAllFile, a file
// that stays ends the deletion and a subfolder that stays is reported and stepped over; either
// way the mark stays with what is left.
bool DeleteAllButTheMark(Context& ctx, const PathBuffer& folder) {
  PathBuffer pattern;
  if (!pattern.Assign(folder.c_str(), QTEXT("\\*.*"))) return false;
  FindData entry;
  Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) return NothingToList(ctx.pf.getLastError());
  bool allGone = true;
  PathBuffer path;
  do {
    if (appupdate::IsDotEntry(entry) ||
        SameNameIgnoringCase(TextSpan(entry.name), TextSpan(kRemovalMarkName))) {
      continue;
    }
    const bool fits = path.Assign(folder.c_str(), QTEXT("\\"), entry.name);
    if (appupdate::IsFolderEntry(entry)) {
      if (!fits || appupdate::DeleteAllFile(ctx, path.c_str()) == 0) {
        Trace(ctx.pf, QTEXT("DeleteAllFile: DeleteAllFile fail \r\n"));
        return false;
      }
      if (ctx.pf.removeDirectory(path.c_str()) == 0) {
        Trace(ctx.pf, QTEXT("DeleteAllFile: RemoveDirectory %s fail \r\n"), path.c_str());
        allGone = false;
      }
    } else if (!DeleteFileOfRemoval(ctx, fits ? path.c_str() : NULL, entry.name)) {
      return false;
    }
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  return allGone;
}

// Deletes a removal folder of the shell and its contents, the mark last; a folder that stays is
// reported.
void DeleteRemovalFolder(Context& ctx, const PathBuffer& folder) {
  PathBuffer mark;
  if (DeleteAllButTheMark(ctx, folder) && BuildMarkPath(folder, mark)) {
    if (appupdate::EntryAt(ctx, mark.c_str()) == appupdate::kFolderEntry) {
      // A mark the package brought as a folder of that name.
      if (appupdate::DeleteAllFile(ctx, mark.c_str()) != 0) ctx.pf.removeDirectory(mark.c_str());
    } else {
      DeleteFileOfRemoval(ctx, mark.c_str(), kRemovalMarkName);
    }
  }
  if (ctx.pf.removeDirectory(folder.c_str()) == 0) {
    Trace(ctx.pf, QTEXT("******** RemoveDirectory %s fail \r\n"), folder.c_str());
  }
}

// Puts the mark into the update folder; true when it is there. An entry of its name that the
// package brought counts as the mark: the folder is the package either way.
bool MarkForRemoval(Context& ctx, const PathBuffer& folder) {
  if (Marked(ctx, folder)) return true;
  PathBuffer mark;
  if (!BuildMarkPath(folder, mark)) return false;
  const File file(ctx.pf,
                  ctx.pf.createFile(mark.c_str(), kGenericWrite, kShareNone, kCreateNew, 0));
  return file.valid();
}

}  // namespace

void RemoveUpdatePackage(Context& ctx) {
  PathBuffer folder;
  PathBuffer removal;
  if (!BuildUpdateFolder(kSourceFlashDisk, folder)) return;  // constants all; cannot happen

  // What earlier boots left goes first, so that its names are free again. A folder of such a
  // name without the mark is not the shell's: it stays, and the package steps round it.
  const unsigned left = LeftRemovalFolders(ctx);
  for (int slot = 0; slot < kRemovalSlots; ++slot) {
    if ((left & (1u << slot)) != 0 && BuildRemovalFolder(slot, removal) && Marked(ctx, removal)) {
      DeleteRemovalFolder(ctx, removal);
    }
  }

  // A refused search that could not tell counts as no folder.
  if (appupdate::EntryAt(ctx, folder.c_str()) != appupdate::kFolderEntry) {
    // Nothing to move (or a plain file of that name, which the removal never touched).
    if (ctx.pf.removeDirectory(folder.c_str()) == 0) {
      Trace(ctx.pf, QTEXT("******** RemoveDirectory %s fail \r\n"), folder.c_str());
    }
    return;
  }
  // Unmarked, the package would become a removal folder that no boot takes for its own. A cut
  // after the mark and before the move leaves a marked package, which is applied once more and
  // then removed.
  if (!MarkForRemoval(ctx, folder)) {
    Trace(ctx.pf, QTEXT("******** CreateFile %s\\%s fail, the update folder stays \r\n"),
          folder.c_str(), kRemovalMarkName);
    return;
  }
  // A name still taken by a folder that would not go, or by anything that is not the shell's, is
  // stepped round: the move onto it fails.
  for (int slot = 0; slot < kRemovalSlots; ++slot) {
    if (BuildRemovalFolder(slot, removal) &&
        ctx.pf.moveFile(folder.c_str(), removal.c_str()) != 0) {
      DeleteRemovalFolder(ctx, removal);
      return;
    }
  }
  // Emptied in place, the package could be cut half-deleted and a later boot would take what
  // remains for a package; whole, it is applied once more at the next boot, which is harmless.
  Trace(ctx.pf, QTEXT("******** MoveFile %s fail, the update folder stays \r\n"), folder.c_str());
}

}  // namespace shell
}  // namespace qelm
