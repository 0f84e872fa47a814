// A starting state of the search: what the device holds before the boot under test (the
// installed application, leftovers of earlier boots, an update package, files held open by
// other programs) and how that boot is disturbed. Every state comes from a seed; the same seed
// gives the same state. Features can be knocked out by name, after the whole state has been
// drawn, so that a smaller state that still breaks an invariant keeps everything else equal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qelm::search {

struct StateFile {
  std::string rel;  // below its folder, "/" between the components, spelled as on the host
  std::string content;
  bool readOnly = false;
};

// Folders (also empty ones) and files below one folder of the device.
struct StateTree {
  std::vector<std::string> folders;  // "a", "a/b", ...
  std::vector<StateFile> files;
};

// One entry at the top of a folder: a folder with its tree, or a plain file.
struct StateEntry {
  std::string name;
  bool folder = true;
  StateTree tree;
  std::string content;  // of a plain file
};

// What stands at "\NAND\apps_bk" before the boot. An earlier version of the shell left unmarked
// folders: whole (a cut after its move, with or without an application beside it) or partial (it
// deleted its backups where they stood, after the new application had verified, so a partial one
// always stands beside an application). This shell marks the backups it makes (kMarked, always
// whole), and what stands beside one is the copy of an update that did not finish.
enum class BackupLeftover { kNone, kWhole, kPartial, kPlainFile, kMarked };

// What stands at one of the removal names "\flashdisk\TX90R-Del0".."9" before the boot.
enum class SlotKind {
  kFree,
  kShellMade,  // left by this shell: a package it could not delete whole
  kForeign,    // a folder of that very name that some other program made
  kOtherCase,  // a folder of that name in other letter case
  kPlainFile,
};

struct StateImage {
  std::string name;  // "X7nk_260105.bin", "X7boot_260105.nb0"
  std::string tag;   // the six units after the underscore, which decide which image is newest
  std::uint32_t seed = 0;
  std::uint32_t length = 0;
  std::uint32_t launch = 0;  // OS images only
  bool readOnly = false;
};

// How the boot under test is disturbed. The choices are fractions, mapped onto the calls and
// operations of the same boot without disturbance once that boot has been counted.
struct Perturbation {
  enum class Kind { kNone, kFault, kPowerCut } kind = Kind::kNone;
  double kindPick = 0;  // which kind of call fails
  double nthPick = 0;   // which call of that kind, or which operation the power goes before
  // The first recovery boot is cut as well, before this operation (0: it is not).
  std::uint32_t recoveryCut = 0;
};

inline constexpr int kRemovalSlots = 10;

struct StartState {
  std::uint64_t seed = 0;
  std::vector<std::string> without;  // the features knocked out

  // Installed: "\NAND\apps" and the other folders of "\NAND".
  bool hasApps = false;
  StateTree apps;
  std::vector<StateEntry> nandOthers;  // zunhelp, manual, sound, and folders of other programs
  BackupLeftover backup = BackupLeftover::kNone;
  StateTree backupTree;  // the whole or partial backup
  // Beside a marked backup "apps" is no application but the copy of an unfinished update: part of
  // a package's tree (a file of it perhaps cut short), or the whole of one that verified before
  // the cut.
  bool appsUnfinished = false;
  // The shell's backup mark left in "\NAND\apps" by a restore cut before the mark went.
  bool appsMarked = false;
  // "\NAND\bkrm": a folder whose deletion was cut.
  bool discardLeft = false;
  StateTree discardTree;

  // Leftovers on the flash disk.
  std::array<SlotKind, kRemovalSlots> slots{};
  std::array<std::string, kRemovalSlots> slotSpelling;  // the name for kOtherCase
  bool appDel = false;  // "\flashdisk\TX90R-Update\APP_DEL" left by an older removal
  bool appDelUndeletable = false;
  StateTree appDelTree;

  // The package in "\flashdisk\TX90R-Update".
  bool package = false;
  std::vector<StateImage> osImages;
  std::vector<StateImage> bootloaders;
  bool appData = false;
  std::vector<StateEntry> appDataEntries;  // "apps", "zunhelp", ..., and other names
  // Host file names below "APP_DATA\apps" that the device's file system cannot hold.
  std::vector<std::string> unholdableNames;

  // Device paths held open, unshared, by another program at every boot.
  std::vector<std::string> heldOpen;

  Perturbation perturbation;
};

// The state of a seed, with the named features knocked out.
StartState Generate(std::uint64_t seed, const std::vector<std::string>& without = {});

// True when the state puts a folder at "\NAND\apps_bk" (whole, partial or marked).
bool HasBackupFolder(const StartState& state);

// The device paths of the files the state puts where a boot may touch them (the application, the
// backup, the package): the files that other programs can hold open.
std::vector<std::string> PresentFiles(const StartState& state);

// The features a state can be shrunk by, in the order the shrinking tries them.
const std::vector<std::string>& KnockoutNames();
// False when a name is none of them.
bool IsKnockoutName(const std::string& name);

// Everything the state holds, as text: two states are the same when their texts are.
std::string Serialize(const StartState& state);

// One line that says what the state holds.
std::string Describe(const StartState& state);

// Device path of an entry below a device folder ("\NAND\apps" + "a/b.dll").
std::string DevicePath(const std::string& folder, const std::string& rel);

}  // namespace qelm::search
