// The application's backup "\NAND\apps_bk": how it comes and goes, so that whatever the shell
// finds there after a power cut or a failure is either known to be a whole application or known
// to be none.
//
// The backup only ever gets there by one move of "\NAND\apps", and the shell marks it right
// after that move, inside the folder, so that the mark moves with it. A marked backup is the
// application to go back to: whatever stands at "\NAND\apps" beside it is the copy of an update
// that did not finish. The backup leaves by one move: back into place (the mark is then taken
// out of the application folder), or to "\NAND\bkrm" once the new application has verified,
// where it is deleted. An earlier version of the shell deleted the backup where it stood, so an
// unmarked folder beside an application may be half of one; with no application beside it,
// nothing has been taken from it yet. What is no application by these rules (an unfinished copy
// beside a marked backup, an unmarked folder beside the application) may be deleted where it
// stands when it will not move: cut half-deleted, it is still none.
#pragma once

#include "core/shell_state.h"
#include "platform/path_buffer.h"

namespace qelm {
namespace appupdate {

// Where a folder of "\NAND" that is no longer wanted goes before it is deleted. Its name is no
// longer than "apps", so that every path that fitted under "\NAND\apps" fits here and the
// deletion can reach it, which under "apps_bk", three units longer, it need not.
const Char16 kDiscardName[] = QTEXT("bkrm");

struct BackupPaths {
  PathBuffer appFolder;      // "\NAND\apps"
  PathBuffer backupFolder;   // "\NAND\apps_bk"
  PathBuffer discardFolder;  // "\NAND\bkrm"
  PathBuffer mark;           // the mark in one of them, built when it is needed
};

// The paths are constants; false cannot happen.
bool BuildBackupPaths(BackupPaths& p);

// Before the copy of an update that replaces the application: moves the application aside as the
// marked backup, or settles what earlier boots left (a marked backup stays, the unfinished copy
// beside it goes; an unmarked folder beside the application goes; one with no application beside
// it, or only a plain file of the application's name, is marked). True when the application can
// be replaced without loss: there was none, or a marked backup stands. False, with the line that
// says why nothing is replaced, when it cannot.
bool BackUpApplication(Context& ctx, BackupPaths& p);

// After a passing verification the backup goes: moved to the discard name whole and deleted there,
// or, when it will not move, left without its mark, no longer the application to go back to.
// False, with its line, when it stays marked: the old application then comes back.
bool DiscardBackup(Context& ctx, BackupPaths& p);

// The rollback of an update that failed: the (emptied or failed) copy leaves the application's
// place and the backup is moved back into it, each in one move. A copy that will not move keeps
// its place, and so does the backup, marked, for the next boot.
void RestoreBackup(Context& ctx, BackupPaths& p);

// The boot's own step for what an interrupted update left: a marked backup, or a folder at the
// backup name with no application beside it, is put back into place, whether or not a package is
// there to finish the update. Called at every boot before the main application starts.
void RestoreLeftBackup(Context& ctx);

}  // namespace appupdate
}  // namespace qelm
