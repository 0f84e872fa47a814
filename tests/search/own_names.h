// The shell's own names: the entries of the device's file system that a boot may create, change
// or delete. Everything else belongs to someone else and must come out of every boot exactly as
// it went in. This is the one place the search writes them down; they come from the shell's
// code and documents:
//
//   \flashdisk\TX90R-Update          the update package, and everything below it (docs/boot.md)
//   \flashdisk\TX90R-Del0 .. 9       the removal folders, but only those this shell made
//                                    (src/shell/package_removal.cpp; a folder of such a name
//                                    that some other program made, or one in other letter case,
//                                    or a plain file, is not the shell's)
//   \NAND\apps, \NAND\apps_bk        the application and its backup (docs/app-update.md)
//   \NAND\bkrm                       where a backup goes in one move before it is deleted
//   QelmShell-backup.mark            the shell's mark at the top of a backup it made, which moves
//                                    with the folder into \NAND\apps at a restore; it is no part
//                                    of the application (src/appupdate/app_backup.h)
//   \NAND\<entry>                    every entry at the top of the package's APP_DATA, which the
//                                    copy replaces or merges into (zunhelp, manual, sound, ...)
//   \NAND\K3_*.sys                   the sys-info file (docs/identity.md)
//   \flashdisk\K3_SysInfo            the MAC change order, consumed by the identity step
//   \flashdisk\BINFS_CHECK.log       the BINFS check's log (docs/identity.md)
//
// Names are compared as the device compares them, without regard to ASCII letter case.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace qelm::search {

// The backup's mark as the shell spells it, and folded, as a tree of the device names it.
inline constexpr char kBackupMarkName[] = "QelmShell-backup.mark";
inline constexpr char kBackupMarkFolded[] = "qelmshell-backup.mark";

class OwnNames {
 public:
  // packageTops: the names at the top of the package's APP_DATA. foreignRemovalNames: the host
  // names of the entries at "\flashdisk" that look like removal folders but were not made by
  // this shell (they existed before the boots and belong to someone else).
  OwnNames(const std::vector<std::string>& packageTops,
           const std::vector<std::string>& foreignRemovalNames);

  // rel: a path below the device's root as the host spells it, "/" between the components
  // ("NAND/apps/x.dll").
  [[nodiscard]] bool IsOwn(const std::string& rel) const;

 private:
  std::set<std::string> packageTops_;  // folded
  std::set<std::string> foreign_;      // folded
};

// True when a name at "\flashdisk" is one of the ten removal names, in any letter case.
bool IsRemovalName(const std::string& name);

}  // namespace qelm::search
