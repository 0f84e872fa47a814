// The invariants the search holds every boot to, and what they are judged against: the state's
// starting device and its package, and what earlier boots of the same run wrote.
//
//   app-lost          the device holds a whole application after every boot: "\NAND\apps" is the
//                     old tree or exactly the new one, or "\NAND\apps_bk" is a whole copy; after
//                     the last boot of a run "\NAND\apps" itself is, when the device had a whole
//                     application before the boots that the shell can put in place (one beside a
//                     marked backup is an unfinished copy, and the backup is the application)
//   older-image       no boot writes an image older than one this package already wrote
//   false-success     the success and reboot cues only when the new content is in place
//   rewrite           no boot writes an image of a kind that an earlier boot already applied
//                     from this package (wrote whole and ran to its end)
//   outside-changed   nothing outside the shell's own names (search/own_names.h) is deleted,
//                     changed or added
//   device-violation  the simulated device reported no violation
//   not-applied       a package the device can take (nothing held open, no names equal but for
//                     case, every path fits, nothing in the way) is applied by boots without faults
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"
#include "search/device_view.h"
#include "search/own_names.h"
#include "search/start_state.h"
#include "sim/boot/boot_run.h"

namespace qelm::search {

struct Finding {
  std::string invariant;
  std::string detail;
};

// Files by folded path, each with the contents it may have: more than one where the package
// holds names equal but for case, of which the device keeps one.
using AllowedTree = std::map<std::string, std::vector<std::string>>;

// One entry at the top of the package's APP_DATA besides apps.
struct PackageTop {
  std::string name;
  bool folder = true;
  AllowedTree tree;
  std::string content;
};

struct Expectations {
  std::vector<FileTree> oldApps;       // whole copies of the application before the boots
  bool appInPlace = false;             // a whole application the shell can put in place
  std::optional<AllowedTree> newApps;  // when the package carries apps as a folder
  std::vector<PackageTop> tops;        // for the success check
  std::vector<reliability::OsImage> osImages;
  std::vector<reliability::Bytes> bootloaders;
  std::vector<std::string> osTags, bootTags;
  std::optional<std::size_t> newestOs;  // the image the package means to install
  OwnNames own{{}, {}};
  FsSnapshot outside;  // the entries that are not the shell's, at the start
  bool appTakeable = false;
  bool osTakeable = false;
};

// start: the device as built, before its first boot.
Expectations MakeExpectations(const StartState& state, const std::filesystem::path& start);

// What the boots of one run have written so far, by kind of image.
struct ImageWrite {
  std::optional<std::size_t> image;  // which of the package's images, when it could be told
  int boot = 0;
  bool applied = false;  // written whole by a boot that ran to its end
};

struct RunHistory {
  std::vector<ImageWrite> os;
  std::vector<ImageWrite> bootloader;
};

struct BootContext {
  int boot = 0;              // 1 for the boot under test, then the recovery boots
  bool last = false;         // the last boot of the run
  bool undisturbed = false;  // every boot of the run so far ran without a fault or a cut
};

// Checks the device in dir after one boot; the history gains what the boot wrote. *checks counts
// the invariants looked at.
std::vector<Finding> CheckBoot(const Expectations& exp, RunHistory& history,
                               const std::filesystem::path& dir, const boot::BootRecord& record,
                               const BootContext& at, std::uint64_t* checks);

// The invariants by name, in the order they are reported.
const std::vector<std::string>& InvariantNames();

}  // namespace qelm::search
