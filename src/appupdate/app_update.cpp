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

struct UpdatePaths {
  PathBuffer targetRoot;      // "\NAND\"
  PathBuffer sourceRoot;      // "...\APP_DATA\"
  PathBuffer appFolder;       // "\NAND\apps"
  PathBuffer backupFolder;    // "\NAND\apps_bk"
  PathBuffer verifiedSource;  // "...\APP_DATA\apps\"
  PathBuffer verifiedCopy;    // "\NAND\apps\"
  PathBuffer scratch;         // the cleared folders, one at a time
};

bool BuildPaths(int kind, UpdatePaths& p) {
  return p.targetRoot.Copy(QTEXT("\\NAND\\")) && BuildAppDataFolder(kind, p.sourceRoot) &&
         p.sourceRoot.Append(QTEXT("\\")) &&
         p.appFolder.Assign(p.targetRoot.c_str(), QTEXT("apps")) &&
         p.backupFolder.Assign(p.appFolder.c_str(), QTEXT("_bk")) &&
         p.verifiedSource.Assign(p.sourceRoot.c_str(), QTEXT("apps\\")) &&
         p.verifiedCopy.Assign(p.targetRoot.c_str(), QTEXT("apps\\"));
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
// folder is a backup: a plain file moved into place would be all the device then has.
void RestoreBackup(Context& ctx, const UpdatePaths& p) {
  ctx.pf.removeDirectory(p.appFolder.c_str());
  if (EntryAt(ctx, p.backupFolder.c_str()) != kFolderEntry) {
    trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: no backup folder %s to put back \r\n"),
                 p.backupFolder.c_str());
    return;
  }
  ctx.pf.moveFile(p.backupFolder.c_str(), p.appFolder.c_str());
  trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: MoveFile %s -> %s \r\n"), p.backupFolder.c_str(),
               p.appFolder.c_str());
}

// Moves the application aside as the backup. True when nothing can be lost by replacing it: there
// was no application folder, or a backup folder stands afterwards (moved now, or left by an
// interrupted earlier update, when it holds the application as it was before that update).
bool BackUpApplication(Context& ctx, const UpdatePaths& p) {
  // Asked before the move: a folder, or what a refused search hides, may hold the application.
  const EntryKind before = EntryAt(ctx, p.appFolder.c_str());
  const bool appToKeep = before == kFolderEntry || before == kUnknownEntry;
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
      trace::Trace(ctx.pf, QTEXT("CopyAPPFiles: DeleteAllFile %s \r\n"), p.backupFolder.c_str());
      DeleteAllFile(ctx, p.backupFolder.c_str());
      ctx.pf.removeDirectory(p.backupFolder.c_str());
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
