#include "appupdate/app_update.h"

#include "appupdate/app_detect.h"
#include "appupdate/braille_progress.h"
#include "appupdate/file_tree.h"
#include "appupdate/tree_entry.h"
#include "core/driver_codes.h"
#include "core/file_exists.h"
#include "core/update_folder.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

namespace {

// "apps" is verified at most this often: after the whole-tree copy and after each re-copy.
const int kMaxVerifications = 5;

// Where a folder of "\NAND" that is no longer wanted goes before it is deleted: the backup after
// a passing verification, a failed copy in the way of the backup. Its name is no longer than
// "apps", so that every path that fitted under "\NAND\apps" fits here and the deletion can reach
// it, which under "apps_bk", three units longer, it need not.
const Char16 kDiscardName[] = QTEXT("bkrm");

struct UpdatePaths {
  PathBuffer targetRoot;      // "\NAND\"
  PathBuffer sourceRoot;      // "...\APP_DATA\"
  PathBuffer appFolder;       // "\NAND\apps"
  PathBuffer backupFolder;    // "\NAND\apps_bk"
  PathBuffer discardFolder;   // "\NAND\bkrm"
  PathBuffer verifiedSource;  // "...\APP_DATA\apps\"
  PathBuffer verifiedCopy;    // "\NAND\apps\"
  PathBuffer scratch;         // the cleared folders, one at a time
};

bool BuildPaths(int kind, UpdatePaths& p) {
  return p.targetRoot.Copy(QTEXT("\\NAND\\")) && BuildAppDataFolder(kind, p.sourceRoot) &&
         p.sourceRoot.Append(QTEXT("\\")) &&
         p.appFolder.Assign(p.targetRoot.c_str(), QTEXT("apps")) &&
         p.backupFolder.Assign(p.appFolder.c_str(), QTEXT("_bk")) &&
         p.discardFolder.Assign(p.targetRoot.c_str(), kDiscardName) &&
         p.verifiedSource.Assign(p.sourceRoot.c_str(), QTEXT("apps\\")) &&
         p.verifiedCopy.Assign(p.targetRoot.c_str(), QTEXT("apps\\"));
}

// The package's "apps" lies under a root longer than the backup folder's, so every path of it
// that fits where it lies fits under the backup name too, and a later update can move the new
// application aside and back whole. A root shorter than that would need every path of the
// package measured before anything moves; it is refused instead.
bool PackageFitsUnderTheBackup(const UpdatePaths& p) {
  return p.verifiedSource.size() >= p.backupFolder.size() + 1;
}

// A package that brings an entry of one of the shell's own names would have the copy write into
// the backup, or leave a folder that a later update takes for one. True when there is none; a
// search that is refused has not shown that.
bool PackageLeavesTheShellsNamesAlone(Context& ctx, UpdatePaths& p) {
  const Char16* const names[] = {QTEXT("apps_bk"), kDiscardName};
  for (size_t i = 0; i < QELM_COUNT_OF(names); ++i) {
    if (!p.scratch.Assign(p.sourceRoot.c_str(), names[i]) ||
        EntryAt(ctx, p.scratch.c_str()) != kNoEntry) {
      trace::Trace(ctx.pf,
                   QTEXT("CopyAPPFiles: %s is a name of the shell, nothing is replaced \r\n"),
                   p.scratch.c_str());
      return false;
    }
  }
  return true;
}

// Deletes what stands at the discard name. It is never a backup: whatever is there was moved
// there whole before its deletion started.
void ClearDiscard(Context& ctx, const UpdatePaths& p) {
  const Char16* discard = p.discardFolder.c_str();
  const EntryKind there = EntryAt(ctx, discard);
  if (there == kFolderEntry) {
    DeleteAllFile(ctx, discard);
    if (ctx.pf.removeDirectory(discard) == 0) {
      trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: RemoveDirectory %s fail \r\n"), discard);
    }
  } else if (there == kFileEntry) {
    ctx.pf.setFileAttributes(discard, pf::kAttrNormal);
    if (ctx.pf.deleteFile(discard) == 0) {
      trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteFile %s fail \r\n"), discard);
    }
  }
}

// Moves a folder of "\NAND" to the discard name in one move, after clearing what an earlier
// boot left there; true when it moved. Nothing is deleted where it stands, so a deletion that is
// cut or stops at a file never leaves half a folder under a name that means something.
bool MoveToDiscard(Context& ctx, const UpdatePaths& p, const PathBuffer& folder) {
  ClearDiscard(ctx, p);
  if (ctx.pf.moveFile(folder.c_str(), p.discardFolder.c_str()) != 0) return true;
  if (EntryAt(ctx, folder.c_str()) != kNoEntry) {
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), folder.c_str(),
                 p.discardFolder.c_str());
  }
  return false;
}

// Empties one application folder that the update replaces; the folder itself stays for the copy
// to refill, and a file that will not go is overwritten by the copy anyway.
void ClearFolder(Context& ctx, UpdatePaths& p, const Char16* name) {
  if (p.scratch.Assign(p.targetRoot.c_str(), name)) DeleteAllFile(ctx, p.scratch.c_str());
}

// True when the package's entry of that name is a folder; says so when it is not.
bool PackageFolder(Context& ctx, UpdatePaths& p, const Char16* name) {
  if (!p.scratch.Assign(p.sourceRoot.c_str(), name)) return false;
  if (EntryAt(ctx, p.scratch.c_str()) == kFolderEntry) return true;
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is not a folder \r\n"), p.scratch.c_str());
  return false;
}

// Puts the previous application back in place of the (emptied) application folder. Only a
// folder is a backup: a plain file moved into place would be all the device then has. When there
// is nothing at all at the backup name (the device had no application before the update), the
// move is made as it always was, and fails without harm.
void RestoreBackup(Context& ctx, const UpdatePaths& p) {
  ctx.pf.removeDirectory(p.appFolder.c_str());
  const EntryKind backup = EntryAt(ctx, p.backupFolder.c_str());
  if (backup != kFolderEntry && backup != kNoEntry) {
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s to put back \r\n"),
                 p.backupFolder.c_str());
    return;
  }
  // A copy that would not be emptied whole is moved out of the way of the backup; one that will
  // not even move keeps its place, and so does the backup, whole, for the next update.
  const bool inTheWay = backup == kFolderEntry && EntryAt(ctx, p.appFolder.c_str()) != kNoEntry;
  const int moved = inTheWay && !MoveToDiscard(ctx, p, p.appFolder)
                        ? 0
                        : ctx.pf.moveFile(p.backupFolder.c_str(), p.appFolder.c_str());
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s \r\n"), p.backupFolder.c_str(),
               p.appFolder.c_str());
  // The line above is the update's own, whatever the move did; what it did follows when it put
  // nothing back, so that nobody reads the line as a restored application.
  if (moved == 0 && backup == kNoEntry) {
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s to put back \r\n"),
                 p.backupFolder.c_str());
  } else if (moved == 0) {
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s fail \r\n"), p.backupFolder.c_str(),
                 p.appFolder.c_str());
  }
  if (inTheWay && moved != 0) ClearDiscard(ctx, p);
}

// The backup goes once the new application has verified: moved to the discard name whole, then
// deleted there. A backup that will not move stays whole where it is.
void DiscardBackup(Context& ctx, const UpdatePaths& p) {
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteAllFile %s \r\n"), p.backupFolder.c_str());
  if (MoveToDiscard(ctx, p, p.backupFolder)) ClearDiscard(ctx, p);
}

// A plain file at the backup name is never a backup and is in the way of every one: the name is
// the shell's, so the file goes. True when nothing but a folder, or nothing, stands there now.
bool ClearFileAtBackup(Context& ctx, const UpdatePaths& p) {
  if (EntryAt(ctx, p.backupFolder.c_str()) != kFileEntry) return true;
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is a file, not a backup: delete it \r\n"),
               p.backupFolder.c_str());
  ctx.pf.setFileAttributes(p.backupFolder.c_str(), pf::kAttrNormal);
  if (ctx.pf.deleteFile(p.backupFolder.c_str()) != 0) return true;
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteFile %s fail \r\n"), p.backupFolder.c_str());
  return false;
}

// Moves the application aside as the backup. True when nothing can be lost by replacing it: there
// was no application folder, or a backup folder stands afterwards (moved now, or left by an
// interrupted earlier update). A folder only ever comes to the backup name by one move of the
// application folder and leaves it by one move to the discard name, so whatever folder stands
// there is a whole application as it was before an update.
bool BackUpApplication(Context& ctx, const UpdatePaths& p) {
  // What an interrupted deletion left goes first, so that the name is free when it is needed.
  ClearDiscard(ctx, p);
  // Asked before the move: a folder, or what a refused search hides, may hold the application.
  const EntryKind before = EntryAt(ctx, p.appFolder.c_str());
  const bool appToKeep = before == kFolderEntry || before == kUnknownEntry;
  ClearFileAtBackup(ctx, p);
  const int moved = ctx.pf.moveFile(p.appFolder.c_str(), p.backupFolder.c_str());
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s \r\n"), p.appFolder.c_str(),
               p.backupFolder.c_str());
  return !appToKeep || moved != 0 || EntryAt(ctx, p.backupFolder.c_str()) == kFolderEntry;
}

// Verifies the new application folder against the package, copying it again after each failed
// verification; 1 when a verification passed.
int VerifyApplication(Context& ctx, const UpdatePaths& p) {
  int failures = 0;
  for (;;) {
    if (CheckExeFile(ctx, p.verifiedSource.c_str(), p.verifiedCopy.c_str()) != 0) {
      DiscardBackup(ctx, p);
      return 1;
    }
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: CheckExeFile fail \r\n"));
    DeleteAllFile(ctx, p.appFolder.c_str());
    if (++failures == kMaxVerifications) {
      RestoreBackup(ctx, p);
      return 0;
    }
    if (CopyExeFile(ctx, p.verifiedSource.c_str(), p.verifiedCopy.c_str()) == 0) {
      // A half-copied application must not be the one the device starts.
      trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: CopyExeFile fail \r\n"));
      DeleteAllFile(ctx, p.appFolder.c_str());
      RestoreBackup(ctx, p);
      return 0;
    }
  }
}

}  // namespace

int CopyAPPFiles(Context& ctx, int kind) {
  trace::Trace(ctx.pf, QTEXT("QelmShell: CopyAPPFiles ++ \r\n"));
  if (!FileExists(ctx, QTEXT("\\NAND"))) {
    trace::Trace(ctx.pf, QTEXT("QelmShell: CopyAppFiles NAND is not exist \r\n"));
    return 0;
  }

  UpdatePaths paths;
  if (!BuildPaths(kind, paths)) return 0;  // constants all; cannot happen
  if (!PackageFitsUnderTheBackup(paths) || !PackageLeavesTheShellsNamesAlone(ctx, paths)) {
    trace::Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
    return 0;
  }
  ShellState& st = ctx.st;
  const uint32_t flag = st.gdwAppFolderFlag;
  // "apps" is backed up, replaced and verified only when the package carries it as a folder. A
  // plain file of that name would take the place of the whole application, and a verification
  // with no folder to walk would pass and delete the backup; as a file it is copied like any
  // other entry, which the application folder refuses, and the update fails.
  const bool replaceApps = (flag & kAppsBit) != 0 && PackageFolder(ctx, paths, QTEXT("apps"));

  if (replaceApps) {
    trace::Trace(ctx.pf, QTEXT("QelmShell: delete apps folder \r\n"));
    // The move fails when there is no application yet or a stale backup is in the way; the copy
    // then goes over what is there. It also fails when a file of the application is held open,
    // or a plain file sits where the backup goes: the application would then be replaced with no
    // copy to go back to, so nothing of the update is applied and the device keeps what it has.
    if (!BackUpApplication(ctx, paths)) {
      trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s, nothing is replaced \r\n"),
                   paths.backupFolder.c_str());
      trace::Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
      return 0;
    }
  }
  if ((flag & kZunhelpBit) != 0) {
    trace::Trace(ctx.pf, QTEXT("QelmShell: delete zunhelp folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("zunhelp"));
  }
  if ((flag & kManualBit) != 0) {
    trace::Trace(ctx.pf, QTEXT("QelmShell: delete manual folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("manual"));
  }
  if ((flag & kSoundBit) != 0) {
    trace::Trace(ctx.pf, QTEXT("QelmShell: delete sound folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("sound"));
  }

  st.g_qwCopiedBytes = 0;
  st.g_qwLastTransferred = 0;
  st.g_qwTotalBytes = static_cast<uint64_t>(GetFolderSize(ctx, paths.sourceRoot.c_str()));

  // Without a display the update runs the same, only unseen.
  st.g_hBraille.reset(ctx.pf,
                      ctx.pf.createFile(kBrailleDevice, pf::kGenericRead | pf::kGenericWrite,
                                        pf::kShareRead | pf::kShareWrite, pf::kOpenExisting, 0));

  int result = 1;
  if (CopyExeFile(ctx, paths.sourceRoot.c_str(), paths.targetRoot.c_str()) == 0) {
    // The copy stopped at its first failure: folders emptied above may have stayed empty.
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: CopyExeFile fail \r\n"));
    result = 0;
  }
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: gdwAppFolderFlag 0x%X \r\n"), flag);

  if (replaceApps && VerifyApplication(ctx, paths) == 0) result = 0;

  ShowBrailleProgress(ctx, 100);
  st.g_hBraille.reset();

  trace::Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
  return result;
}

}  // namespace appupdate
}  // namespace qelm
