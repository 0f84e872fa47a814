#include "shell/package_removal.h"

#include "appupdate/file_tree.h"
#include "appupdate/tree_entry.h"
#include "core/update_folder.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm {
namespace shell {

namespace {

using trace::Trace;

// Removal folders are "\flashdisk\TX90R-Del0" to "\flashdisk\TX90R-Del9". No boot looks for a
// package under these names, and they are shorter than "TX90R-Update", so that every path of a
// package still fits a path buffer once the package has moved, and some that did not fit now do.
const Char16 kRemovalName[] = QTEXT("\\TX90R-Del");
const Char16 kRemovalPattern[] = QTEXT("\\TX90R-Del?");
const int kRemovalSlots = 10;
const size_t kRemovalNameUnits = QELM_COUNT_OF(kRemovalName) - 1;

bool BuildRemovalFolder(int slot, PathBuffer& out) {
  const Char16 digit[2] = {static_cast<Char16>(QTEXT('0') + slot), 0};
  return out.Assign(QTEXT("\\"), UpdateRootName(kSourceFlashDisk), kRemovalName, digit);
}

// The slot a search entry names, or -1 when it is no removal folder's name.
int SlotOf(const pf::FindData& entry) {
  const Char16* name = entry.name;
  // The entry's name has no leading "\".
  for (size_t i = 1; i < kRemovalNameUnits; ++i) {
    if (name[i - 1] != kRemovalName[i]) return -1;
  }
  const Char16 digit = name[kRemovalNameUnits - 1];
  if (digit < QTEXT('0') || digit > QTEXT('9') || name[kRemovalNameUnits] != 0) return -1;
  return digit - QTEXT('0');
}

// The removal folders that earlier boots left, one bit per slot. The search is closed before
// anything is deleted.
unsigned LeftRemovalFolders(Context& ctx) {
  PathBuffer pattern;
  if (!pattern.Assign(QTEXT("\\"), UpdateRootName(kSourceFlashDisk), kRemovalPattern)) return 0;
  unsigned left = 0;
  pf::FindData entry;
  pf::Search search(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), &entry));
  if (!search.valid()) return 0;
  do {
    const int slot = SlotOf(entry);
    if (slot >= 0 && appupdate::IsFolderEntry(entry)) left |= 1u << slot;
  } while (ctx.pf.findNextFile(search.get(), &entry) != 0);
  return left;
}

// Deletes a removal folder and its contents; a folder that stays is reported.
void DeleteRemovalFolder(Context& ctx, const PathBuffer& folder) {
  appupdate::DeleteAllFile(ctx, folder.c_str());
  if (ctx.pf.removeDirectory(folder.c_str()) == 0) {
    Trace(ctx.pf, QTEXT("******** RemoveDirectory %s fail \r\n"), folder.c_str());
  }
}

}  // namespace

void RemoveUpdatePackage(Context& ctx) {
  PathBuffer folder;
  PathBuffer removal;
  if (!BuildUpdateFolder(kSourceFlashDisk, folder)) return;  // constants all; cannot happen

  // What earlier boots left goes first, so that its names are free again.
  const unsigned left = LeftRemovalFolders(ctx);
  for (int slot = 0; slot < kRemovalSlots; ++slot) {
    if ((left & (1u << slot)) != 0 && BuildRemovalFolder(slot, removal)) {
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
  // A name still taken by a folder that would not go is stepped round: the move onto it fails.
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
