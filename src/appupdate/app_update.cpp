#include "appupdate/app_update.h"

#include "appupdate/app_backup.h"
#include "appupdate/app_detect.h"
#include "appupdate/braille_progress.h"
#include "appupdate/file_tree_check.h"
#include "appupdate/file_tree_copy.h"
#include "appupdate/file_tree_delete.h"
#include "appupdate/file_tree_size.h"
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
  BackupPaths backup;         // "\NAND\apps" and its backup
  PathBuffer verifiedSource;  // "...\APP_DATA\apps\"
  PathBuffer verifiedCopy;    // "\NAND\apps\"
  PathBuffer scratch;         // the cleared folders, one at a time
};

bool BuildPaths(int kind, UpdatePaths& p) {
  return p.targetRoot.Copy(QTEXT("\\NAND\\")) && BuildAppDataFolder(kind, p.sourceRoot) &&
         p.sourceRoot.Append(QTEXT("\\")) && BuildBackupPaths(p.backup) &&
         p.verifiedSource.Assign(p.sourceRoot.c_str(), QTEXT("apps\\")) &&
         p.verifiedCopy.Assign(p.targetRoot.c_str(), QTEXT("apps\\"));
}

// The package's "apps" lies under a root longer than the backup folder's, so every path of it
// that fits where it lies fits under the backup name too, and a later update can move the new
// application aside and back whole. A root shorter than that would need every path of the
// package measured before anything moves; it is refused instead.
bool PackageFitsUnderTheBackup(const UpdatePaths& p) {
  return p.verifiedSource.size() >= p.backup.backupFolder.size() + 1;
}

// A package that brings an entry of one of the shell's own names would have the copy write into
// the backup, or leave a folder that a later update takes for one. True when there is none; a
// search that is refused has not shown that.
bool PackageLeavesTheShellsNamesAlone(Context& ctx, UpdatePaths& p) {
  const Char16* const names[] = {QTEXT("apps_bk"), kDiscardName};
  for (size_t i = 0; i < QELM_COUNT_OF(names); ++i) {
    if (!p.scratch.Assign(p.sourceRoot.c_str(), names[i]) ||
        EntryAt(ctx, p.scratch.c_str()) != kNoEntry) {
      Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is a name of the shell, nothing is replaced \r\n"),
            p.scratch.c_str());
      return false;
    }
  }
  return true;
}

// Empties one application folder that the update replaces; the folder itself stays for the copy
// to refill, and a file that will not go is overwritten by the copy anyway.
void ClearFolder(Context& ctx, UpdatePaths& p, const Char16* name) {
  if (p.scratch.Assign(p.targetRoot.c_str(), name)) DeleteAllFile(ctx, p.scratch.c_str());
}

// What the package holds as "apps". The whole-tree copy writes a folder of that name into
// "\NAND\apps" whatever the detection found (a refused search there leaves its bit clear), so a
// folder is always backed up, replaced and verified, and a search that is refused here has shown
// nothing the update could go on with. Says so when the detection flagged a name that is no
// folder.
EntryKind PackageApplication(Context& ctx, UpdatePaths& p, bool flagged) {
  if (!p.scratch.Assign(p.sourceRoot.c_str(), QTEXT("apps"))) return kUnknownEntry;
  const EntryKind there = EntryAt(ctx, p.scratch.c_str());
  if (there == kUnknownEntry) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: %s cannot be searched, nothing is replaced \r\n"),
          p.scratch.c_str());
  } else if (there != kFolderEntry && flagged) {
    Trace(ctx.pf, QTEXT("CopyAPPFiles: %s is not a folder \r\n"), p.scratch.c_str());
  }
  return there;
}

// Verifies the new application folder against the package, copying it again after each failed
// verification; 1 when a verification passed and the backup is no longer the application to go
// back to. The folder verified is always the package's copy (the old application is at the backup
// name, or there was none), so emptying it in place loses nothing.
int VerifyApplication(Context& ctx, UpdatePaths& p) {
  int failures = 0;
  for (;;) {
    if (CheckExeFile(ctx, p.verifiedSource.c_str(), p.verifiedCopy.c_str()) != 0) {
      return DiscardBackup(ctx, p.backup) ? 1 : 0;
    }
    Trace(ctx.pf, QTEXT("CopyAPPFiles: CheckExeFile fail \r\n"));
    DeleteAllFile(ctx, p.backup.appFolder.c_str());
    if (++failures == kMaxVerifications) {
      RestoreBackup(ctx, p.backup);
      return 0;
    }
    if (CopyExeFile(ctx, p.verifiedSource.c_str(), p.verifiedCopy.c_str()) == 0) {
      // A half-copied application must not be the one the device starts.
      Trace(ctx.pf, QTEXT("CopyAPPFiles: CopyExeFile fail \r\n"));
      DeleteAllFile(ctx, p.backup.appFolder.c_str());
      RestoreBackup(ctx, p.backup);
      return 0;
    }
  }
}

}  // namespace

int CopyAPPFiles(Context& ctx, int kind) {
  Trace(ctx.pf, QTEXT("QelmShell: CopyAPPFiles ++ \r\n"));
  if (!FileExists(ctx, QTEXT("\\NAND"))) {
    Trace(ctx.pf, QTEXT("QelmShell: CopyAppFiles NAND is not exist \r\n"));
    return 0;
  }

  UpdatePaths paths;
  if (!BuildPaths(kind, paths)) return 0;  // constants all; cannot happen
  if (!PackageFitsUnderTheBackup(paths) || !PackageLeavesTheShellsNamesAlone(ctx, paths)) {
    Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
    return 0;
  }
  ShellState& st = ctx.st;
  const uint32_t flag = st.gdwAppFolderFlag;
  // "apps" is backed up, replaced and verified exactly when the package carries it as a folder. A
  // plain file of that name would take the place of the whole application, and a verification
  // with no folder to walk would pass and delete the backup; as a file it is copied like any
  // other entry, which the application folder refuses, and the update fails.
  const EntryKind packageApps = PackageApplication(ctx, paths, (flag & kAppsBit) != 0);
  if (packageApps == kUnknownEntry) {
    Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
    return 0;
  }
  const bool replaceApps = packageApps == kFolderEntry;

  if (replaceApps) {
    Trace(ctx.pf, QTEXT("QelmShell: delete apps folder \r\n"));
    // When the application cannot be replaced without loss (a file of it held open, something in
    // the backup's way), nothing of the update is applied and the device keeps what it has.
    if (!BackUpApplication(ctx, paths.backup)) {
      Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
      return 0;
    }
  }
  if ((flag & kZunhelpBit) != 0) {
    Trace(ctx.pf, QTEXT("QelmShell: delete zunhelp folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("zunhelp"));
  }
  if ((flag & kManualBit) != 0) {
    Trace(ctx.pf, QTEXT("QelmShell: delete manual folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("manual"));
  }
  if ((flag & kSoundBit) != 0) {
    Trace(ctx.pf, QTEXT("QelmShell: delete sound folder \r\n"));
    ClearFolder(ctx, paths, QTEXT("sound"));
  }

  st.g_qwCopiedBytes = 0;
  st.g_qwLastTransferred = 0;
  st.g_qwTotalBytes = static_cast<uint64_t>(GetFolderSize(ctx, paths.sourceRoot.c_str()));

  // Without a display the update runs the same, only unseen.
  st.g_hBraille.reset(ctx.pf, ctx.pf.createFile(kBrailleDevice, kGenericRead | kGenericWrite,
                                                kShareRead | kShareWrite, kOpenExisting, 0));

  int result = 1;
  if (CopyExeFile(ctx, paths.sourceRoot.c_str(), paths.targetRoot.c_str()) == 0) {
    // The copy stopped at its first failure: folders emptied above may have stayed empty.
    Trace(ctx.pf, QTEXT("CopyAPPFiles: CopyExeFile fail \r\n"));
    result = 0;
  }
  Trace(ctx.pf, QTEXT("CopyAPPFiles: gdwAppFolderFlag 0x%X \r\n"), flag);

  if (replaceApps && VerifyApplication(ctx, paths) == 0) result = 0;

  ShowBrailleProgress(ctx, 100);
  st.g_hBraille.reset();

  Trace(ctx.pf, QTEXT("OSUPDATE: CopyAPPFiles -- \r\n"));
  return result;
}

}  // namespace appupdate
}  // namespace qelm
