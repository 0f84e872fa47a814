#include "appupdate/app_backup.h"

#include "appupdate/file_tree_delete.h"
#include "appupdate/tree_entry.h"
#include "core/file_delete.h"
#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

namespace {

// The shell's mark in a backup it made. It is written into "\NAND\apps_bk" right after the move
// that made the backup, so that it moves with the folder; after a restore it stands in
// "\NAND\apps" until it is deleted, and one left there by a cut goes with the next backup.
const Char16 kBackupMarkName[] = QTEXT("QelmShell-backup.mark");

enum MarkState { kUnmarked, kMarked, kMarkUnknown };

bool BuildMark(const PathBuffer& folder, PathBuffer& mark) {
  return mark.Assign(folder.c_str(), QTEXT("\\"), kBackupMarkName);
}

// A search that is refused has not shown the mark, nor its absence.
MarkState MarkIn(Context& ctx, BackupPaths& p, const PathBuffer& folder) {
  if (!BuildMark(folder, p.mark)) return kMarkUnknown;
  switch (EntryAt(ctx, p.mark.c_str())) {
    case kNoEntry:
      return kUnmarked;
    case kUnknownEntry:
      return kMarkUnknown;
    case kFileEntry:
    case kFolderEntry:
      break;
  }
  return kMarked;
}

// True when the folder carries the mark afterwards; one already there (left in the application
// folder by a restore that was cut) counts.
bool WriteMark(Context& ctx, BackupPaths& p, const PathBuffer& folder) {
  if (!BuildMark(folder, p.mark)) return false;
  const File file(ctx.pf,
                  ctx.pf.createFile(p.mark.c_str(), kGenericWrite, kShareNone, kCreateNew, 0));
  return file.valid() || MarkIn(ctx, p, folder) == kMarked;
}

// True when no mark stands in the folder afterwards.
bool RemoveMark(Context& ctx, BackupPaths& p, const PathBuffer& folder) {
  if (!BuildMark(folder, p.mark)) return false;
  return DeleteFileEvenReadOnly(ctx, p.mark.c_str()) != 0 || MarkIn(ctx, p, folder) == kUnmarked;
}

// Deletes what stands at the discard name. It is never a backup: whatever is there was moved
// there whole before its deletion started.
void ClearDiscard(Context& ctx, const BackupPaths& p) {
  const Char16* discard = p.discardFolder.c_str();
  const EntryKind there = EntryAt(ctx, discard);
  if (there == kFolderEntry) {
    DeleteAllFile(ctx, discard);
    if (ctx.pf.removeDirectory(discard) == 0) {
      Trace(ctx.pf, QTEXT("CopyAPPFiles: RemoveDirectory %s fail \r\n"), discard);
    }
  } else if (there == kFileEntry) {
    if (DeleteFileEvenReadOnly(ctx, discard) == 0) {
      Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteFile %s fail \r\n"), discard);
    }
  }
}

// Moves an entry of "\NAND" to the discard name in one move, after clearing what an earlier boot
// left there; true when it moved. Nothing is deleted where it stands, so a deletion that is cut
// or stops at a file never leaves half a folder under a name that means something.
bool MoveToDiscard(Context& ctx, const BackupPaths& p, const PathBuffer& folder) {
  ClearDiscard(ctx, p);
  return ctx.pf.moveFile(folder.c_str(), p.discardFolder.c_str()) != 0;
}

// Deletes an entry where it stands; true when nothing stands at its path afterwards. Only for
// what is no application by the mark's rules (an unfinished copy beside a marked backup, an
// unmarked folder beside the application): cut half-deleted it still is none.
bool DeleteInPlace(Context& ctx, const PathBuffer& entry) {
  if (EntryAt(ctx, entry.c_str()) == kFolderEntry) {
    DeleteAllFile(ctx, entry.c_str());
    ctx.pf.removeDirectory(entry.c_str());
  } else {
    DeleteFileEvenReadOnly(ctx, entry.c_str());
  }
  return EntryAt(ctx, entry.c_str()) == kNoEntry;
}

// Moves an entry that is no application to the discard name and deletes it there, or, when it
// will not move (the discard name kept by what an earlier deletion could not remove), where it
// stands; true when nothing stands at its path afterwards. Says so when the move fails.
bool DiscardEntry(Context& ctx, const BackupPaths& p, const PathBuffer& entry) {
  if (MoveToDiscard(ctx, p, entry)) {
    ClearDiscard(ctx, p);
    return true;
  }
  if (EntryAt(ctx, entry.c_str()) == kNoEntry) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), entry.c_str(),
        p.discardFolder.c_str());
  return DeleteInPlace(ctx, entry);
}

// What may be an application at "\NAND\apps": a folder, or what a refused search hides. A plain
// file of that name is none.
bool IsApplication(EntryKind app) {
  return app == kFolderEntry || app == kUnknownEntry;
}

enum PutBack { kBackupInPlace, kCopyInTheWay, kBackupStays };

// Moves the backup into the application's place. What stands there (an unfinished or failed copy)
// moves to the discard name first, and back again when the backup then does not move, so that no
// step leaves the device with less than it had; only when it will not move is it deleted where it
// stands. The mark goes once the backup is in place.
PutBack PutBackupInPlace(Context& ctx, BackupPaths& p) {
  bool movedAside = false;
  if (EntryAt(ctx, p.appFolder.c_str()) != kNoEntry) {
    movedAside = MoveToDiscard(ctx, p, p.appFolder);
    if (!movedAside && EntryAt(ctx, p.appFolder.c_str()) != kNoEntry &&
        !DeleteInPlace(ctx, p.appFolder)) {
      return kCopyInTheWay;
    }
  }
  if (ctx.pf.moveFile(p.backupFolder.c_str(), p.appFolder.c_str()) == 0) {
    if (movedAside) ctx.pf.moveFile(p.discardFolder.c_str(), p.appFolder.c_str());
    return kBackupStays;
  }
  // A mark that will not go is harmless in the application folder: it goes with the next backup.
  RemoveMark(ctx, p, p.appFolder);
  ClearDiscard(ctx, p);
  return kBackupInPlace;
}

// A plain file at the backup name is never a backup and is in the way of every one: the name is
// the shell's, so the file goes.
void ClearFileAtBackup(Context& ctx, const BackupPaths& p) {
  if (EntryAt(ctx, p.backupFolder.c_str()) != kFileEntry) return;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is a file, not a backup: delete it \r\n"),
        p.backupFolder.c_str());
  if (DeleteFileEvenReadOnly(ctx, p.backupFolder.c_str()) != 0) return;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteFile %s fail \r\n"), p.backupFolder.c_str());
}

bool RefuseInTheWay(Context& ctx, const PathBuffer& entry) {
  Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is in the way of the backup, nothing is replaced \r\n"),
        entry.c_str());
  return false;
}

// A marked backup is whole; an application folder beside it is the copy of an update that did not
// finish (and a plain file there no application at all): it goes in one move before the new copy
// is made.
bool KeepMarkedBackup(Context& ctx, const BackupPaths& p, EntryKind app) {
  if (app == kNoEntry) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is no application beside the backup %s \r\n"),
        p.appFolder.c_str(), p.backupFolder.c_str());
  return DiscardEntry(ctx, p, p.appFolder) || RefuseInTheWay(ctx, p.appFolder);
}

// Marks the backup the move has just made. Unmarked beside the copy that follows, a cut would
// leave it looking like no backup at all, so a backup that cannot be marked goes back into place
// and nothing is replaced.
bool MarkNewBackup(Context& ctx, BackupPaths& p) {
  if (WriteMark(ctx, p, p.backupFolder)) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: CreateFile %s fail, nothing is replaced \r\n"),
        p.mark.c_str());
  if (ctx.pf.moveFile(p.backupFolder.c_str(), p.appFolder.c_str()) == 0) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), p.backupFolder.c_str(),
          p.appFolder.c_str());
  }
  return false;
}

}  // namespace

bool BuildBackupPaths(BackupPaths& p) {
  return p.appFolder.Copy(QTEXT("\\NAND\\apps")) &&
         p.backupFolder.Assign(p.appFolder.c_str(), QTEXT("_bk")) &&
         p.discardFolder.Assign(QTEXT("\\NAND\\"), kDiscardName);
}

bool BackUpApplication(Context& ctx, BackupPaths& p) {
  // What an interrupted deletion left goes first, so that the name is free when it is needed.
  ClearDiscard(ctx, p);
  // Asked before the move: a folder, or what a refused search hides, may hold the application.
  const EntryKind app = EntryAt(ctx, p.appFolder.c_str());
  ClearFileAtBackup(ctx, p);
  if (EntryAt(ctx, p.backupFolder.c_str()) == kFolderEntry) {
    switch (MarkIn(ctx, p, p.backupFolder)) {
      case kMarked:
        return KeepMarkedBackup(ctx, p, app);
      case kMarkUnknown:
        return RefuseInTheWay(ctx, p.backupFolder);
      case kUnmarked:
        break;
    }
    // Whether an application stands beside it decides what it is, and a refused search has not
    // shown that.
    if (app == kUnknownEntry) return RefuseInTheWay(ctx, p.backupFolder);
    if (!IsApplication(app)) {
      // Left by a move with nothing after it yet (a cut before its mark, or an earlier version's
      // cut before its copy): nothing has been taken from it.
      Trace(ctx.pf, QTEXT("CopyAPPFiles: %s carries no mark, nothing was taken from it \r\n"),
            p.backupFolder.c_str());
      if (WriteMark(ctx, p, p.backupFolder)) return KeepMarkedBackup(ctx, p, app);
      Trace(ctx.pf, QTEXT("CopyAPPFiles: CreateFile %s fail, nothing is replaced \r\n"),
            p.mark.c_str());
      return false;
    }
    // Beside an application it was not made by these rules (an earlier version deleted its
    // backups where they stood) and may be half of one: it is no backup, and the application
    // beside it is the one to back up.
    Trace(ctx.pf, QTEXT("CopyAPPFiles: %s carries no mark, it is no backup: delete it \r\n"),
          p.backupFolder.c_str());
    if (!DiscardEntry(ctx, p, p.backupFolder)) return RefuseInTheWay(ctx, p.backupFolder);
  }
  const int moved = ctx.pf.moveFile(p.appFolder.c_str(), p.backupFolder.c_str());
  Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s \r\n"), p.appFolder.c_str(),
        p.backupFolder.c_str());
  // A plain file of the application's name is no application: moved aside, it is not marked.
  if (moved != 0) return app == kFileEntry || MarkNewBackup(ctx, p);
  // The move fails when there is no application yet, and nothing is lost then. It also fails when
  // a file of the application is held open, or something sits where the backup goes: the
  // application would then be replaced with no copy to go back to.
  if (!IsApplication(app)) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s, nothing is replaced \r\n"),
        p.backupFolder.c_str());
  return false;
}

bool DiscardBackup(Context& ctx, BackupPaths& p) {
  Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteAllFile %s \r\n"), p.backupFolder.c_str());
  if (MoveToDiscard(ctx, p, p.backupFolder)) {
    ClearDiscard(ctx, p);
    return true;
  }
  // Nothing at all there: the device had no application before the update.
  if (EntryAt(ctx, p.backupFolder.c_str()) == kNoEntry) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), p.backupFolder.c_str(),
        p.discardFolder.c_str());
  // Unmarked beside the new application, the folder is no backup any more, and the next update
  // discards it; still marked, it would be put back in place of the application just verified.
  if (RemoveMark(ctx, p, p.backupFolder)) return true;
  Trace(ctx.pf, QTEXT("CopyAPPFiles: the backup %s could not be discarded \r\n"),
        p.backupFolder.c_str());
  return false;
}

void RestoreBackup(Context& ctx, BackupPaths& p) {
  ctx.pf.removeDirectory(p.appFolder.c_str());
  // Only a folder is a backup: a plain file moved into place would be all the device then has.
  const EntryKind backup = EntryAt(ctx, p.backupFolder.c_str());
  if (backup != kFolderEntry && backup != kNoEntry) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s to put back \r\n"),
          p.backupFolder.c_str());
    return;
  }
  // With nothing at all at the backup name (the device had no application before the update) the
  // move is made as it always was, and fails without harm.
  const PutBack put = backup == kFolderEntry ? PutBackupInPlace(ctx, p)
                      : ctx.pf.moveFile(p.backupFolder.c_str(), p.appFolder.c_str()) != 0
                          ? kBackupInPlace
                          : kBackupStays;
  if (put == kCopyInTheWay) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), p.appFolder.c_str(),
          p.discardFolder.c_str());
  }
  Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s \r\n"), p.backupFolder.c_str(),
        p.appFolder.c_str());
  // The line above is the update's own, whatever the move did; what it did follows when it put
  // nothing back, so that nobody reads the line as a restored application.
  if (put != kBackupInPlace && backup == kNoEntry) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s to put back \r\n"),
          p.backupFolder.c_str());
  } else if (put != kBackupInPlace) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), p.backupFolder.c_str(),
          p.appFolder.c_str());
  }
}

void RestoreLeftBackup(Context& ctx) {
  BackupPaths p;
  if (!BuildBackupPaths(p)) return;  // constants all; cannot happen
  if (EntryAt(ctx, p.backupFolder.c_str()) != kFolderEntry) return;
  const EntryKind app = EntryAt(ctx, p.appFolder.c_str());
  const MarkState mark = MarkIn(ctx, p, p.backupFolder);
  // An unmarked folder beside an application was not made by these rules, and the next update
  // judges it; a refused search has shown neither.
  if (mark == kMarkUnknown || (mark == kUnmarked && IsApplication(app))) return;
  Trace(ctx.pf, QTEXT("QelmShell: RestoreLeftBackup: %s is left by an interrupted update \r\n"),
        p.backupFolder.c_str());
  switch (PutBackupInPlace(ctx, p)) {
    case kBackupInPlace:
      Trace(ctx.pf, QTEXT("QelmShell: RestoreLeftBackup: MoveFile %s -> %s \r\n"),
            p.backupFolder.c_str(), p.appFolder.c_str());
      break;
    case kCopyInTheWay:
      Trace(ctx.pf, QTEXT("QelmShell: RestoreLeftBackup: MoveFile %s -> %s fail \r\n"),
            p.appFolder.c_str(), p.discardFolder.c_str());
      break;
    case kBackupStays:
      Trace(ctx.pf, QTEXT("QelmShell: RestoreLeftBackup: MoveFile %s -> %s fail \r\n"),
            p.backupFolder.c_str(), p.appFolder.c_str());
      break;
  }
}

}  // namespace appupdate
}  // namespace qelm
