#include "search/invariants.h"

#include <algorithm>
#include <set>

#include "nand/nand_geometry.h"
#include "search/state_builder.h"
#include "sim/text_convert.h"
#include "support/event_query.h"

namespace qelm::search {

namespace {

const std::string kAppsPath = "\\NAND\\apps";
const std::string kBackupPath = "\\NAND\\apps_bk";

// "\flashdisk\TX90R-Update\APP_DATA\": what a path of the package is measured from.
constexpr std::size_t kAppDataPrefix = 33;
// "\NAND\apps_bk\": a path of the application must fit below the backup name as well.
constexpr std::size_t kBackupPrefix = 14;
constexpr std::size_t kMaxPathUnits = 259;

void Allow(AllowedTree& t, const std::string& rel, const std::string& content) {
  t[sim::AsciiLower(rel)].push_back(content);
}

AllowedTree AllowedOf(const StateTree& tree) {
  AllowedTree t;
  for (const StateFile& f : tree.files) Allow(t, f.rel, f.content);
  return t;
}

bool HasContent(const AllowedTree::mapped_type& allowed, const std::string& c) {
  return std::find(allowed.begin(), allowed.end(), c) != allowed.end();
}

// Every file the package has for the tree is there with one of its contents.
bool HoldsAll(const FileTree& have, const AllowedTree& want) {
  for (const auto& [k, allowed] : want) {
    const auto it = have.find(k);
    if (it == have.end() || !HasContent(allowed, it->second)) return false;
  }
  return true;
}

bool IsExactly(const FileTree& have, const AllowedTree& want) {
  return have.size() == want.size() && HoldsAll(have, want);
}

// The application's files below a folder: the shell's backup mark at its top is none of them.
FileTree ReadApplication(const fs::path& dir, const std::string& path, bool* isFolder = nullptr) {
  FileTree t = ReadFileTree(dir, path, isFolder);
  t.erase(kBackupMarkFolded);
  return t;
}

// The copy of the new application always goes into an empty place (the old one is at the backup
// name, or there was none), so the new application is exactly the package's, never merged into
// the old one.
bool NewAppInPlace(const Expectations& exp, const FileTree& apps) {
  return !exp.newApps.has_value() || IsExactly(apps, *exp.newApps);
}

bool IsWholeApp(const Expectations& exp, const FileTree& t) {
  for (const FileTree& old : exp.oldApps) {
    if (t == old) return true;
  }
  return exp.newApps.has_value() && IsExactly(t, *exp.newApps);
}

std::string Short(const FileTree& t) {
  if (t.empty()) return "nothing";
  std::string s = std::to_string(t.size()) + " files (";
  int n = 0;
  for (const auto& [k, v] : t) {
    if (n++ == 3) {
      s += ", ...";
      break;
    }
    s += (n > 1 ? ", " : "") + k;
  }
  return s + ")";
}

std::set<std::string> CaseClashes(const std::vector<std::string>& names) {
  std::set<std::string> seen;
  std::set<std::string> dupes;
  for (const std::string& n : names) {
    if (!seen.insert(sim::AsciiLower(n)).second) dupes.insert(sim::AsciiLower(n));
  }
  return dupes;
}

// Paths of a tree, files and folders, each with its kind, folded.
std::map<std::string, bool> Kinds(const StateTree& t) {
  std::map<std::string, bool> out;  // true: folder
  for (const std::string& d : t.folders) out[sim::AsciiLower(d)] = true;
  for (const StateFile& f : t.files) {
    std::string rel = sim::AsciiLower(f.rel);
    out[rel] = false;
    for (auto slash = rel.rfind('/'); slash != std::string::npos; slash = rel.rfind('/')) {
      rel = rel.substr(0, slash);
      out[rel] = true;
    }
  }
  return out;
}

// A file of one tree where the other has a folder.
bool Clashes(const StateTree& a, const StateTree& b) {
  const std::map<std::string, bool> ka = Kinds(a);
  for (const auto& [k, folder] : Kinds(b)) {
    const auto it = ka.find(k);
    if (it != ka.end() && it->second != folder) return true;
  }
  return false;
}

bool TreeFits(const StateTree& t, std::size_t prefix) {
  for (const StateFile& f : t.files) {
    if (prefix + f.rel.size() > kMaxPathUnits) return false;
  }
  return true;
}

bool HasCaseDuplicates(const StateTree& t) {
  std::vector<std::string> names;
  for (const StateFile& f : t.files) names.push_back(f.rel);
  for (const std::string& d : t.folders) names.push_back(d);
  return !CaseClashes(names).empty();
}

const StateEntry* Find(const std::vector<StateEntry>& entries, const std::string& name) {
  for (const StateEntry& e : entries) {
    if (sim::AsciiLower(e.name) == sim::AsciiLower(name)) return &e;
  }
  return nullptr;
}

// Whether the package's application data can be applied at all on this device: a verdict made
// conservatively, from what the device holds and what the shell's documents promise.
bool AppTakeable(const StartState& s) {
  if (!s.package || !s.appData || !s.heldOpen.empty() || !s.unholdableNames.empty()) return false;
  const StateEntry* apps = Find(s.appDataEntries, "apps");
  if (apps == nullptr || !apps->folder) return false;
  std::vector<std::string> tops;
  for (const StateEntry& e : s.appDataEntries) tops.push_back(e.name);
  if (!CaseClashes(tops).empty()) return false;
  for (const StateEntry& e : s.appDataEntries) {
    if (HasCaseDuplicates(e.tree)) return false;
    // Source and target paths both fit a path buffer.
    if (!TreeFits(e.tree, kAppDataPrefix + e.name.size() + 1)) return false;
    const StateEntry* installed = Find(s.nandOthers, e.name);
    // The application is copied into an empty place; the other folders are merged into.
    if (e.name != "apps" && installed != nullptr &&
        (installed->folder != e.folder || (e.folder && Clashes(e.tree, installed->tree)))) {
      return false;
    }
  }
  // The application goes below the backup name: every path of it must fit there as well.
  if (s.hasApps && !TreeFits(s.apps, kBackupPrefix)) return false;
  if (!TreeFits(apps->tree, kBackupPrefix)) return false;
  return true;
}

std::vector<std::string> ForeignRemovalNames(const StartState& s) {
  std::vector<std::string> out;
  for (int i = 0; i < kRemovalSlots; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    switch (s.slots[k]) {
      case SlotKind::kForeign:
      case SlotKind::kPlainFile:
        out.push_back("TX90R-Del" + std::to_string(i));
        break;
      case SlotKind::kOtherCase:
        out.push_back(s.slotSpelling[k]);
        break;
      case SlotKind::kFree:
      case SlotKind::kShellMade:
        break;
    }
  }
  return out;
}

// The blocks of the erases the boot made and the flash accepted.
std::vector<std::uint32_t> ErasedBlocks(const boot::BootRecord& r) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::vector<std::uint32_t> out;
  for (const nlohmann::json& j : testing::Ioctls(r.events, "IOCTL_FMD_ERASE_BLOCK")) {
    if (!j.value("ok", false)) continue;
    // The input is the block number, four bytes with the least significant first.
    const std::string in = j.value("in", "");
    std::uint32_t block = 0;
    bool readable = in.size() >= 8;
    for (int b = 3; b >= 0 && readable; --b) {
      const int hi = digit(in[static_cast<std::size_t>(b) * 2]);
      const int lo = digit(in[static_cast<std::size_t>(b) * 2 + 1]);
      readable = hi >= 0 && lo >= 0;
      block = block << 8 | static_cast<std::uint32_t>(hi * 16 + lo);
    }
    if (readable) out.push_back(block);
  }
  return out;
}

std::string ImageName(const std::vector<std::string>& tags, const std::optional<std::size_t>& i) {
  return i.has_value() ? "the image of tag " + tags[*i] : "an image the search cannot tell";
}

// One kind of image: what this boot wrote, set against what earlier boots of the run wrote.
void CheckImageWrites(const char* kind, const std::vector<std::string>& tags, bool wrote,
                      const std::optional<std::size_t>& onFlash, bool whole, const BootContext& at,
                      bool cut, std::vector<ImageWrite>& writes, std::vector<Finding>& out,
                      std::uint64_t* checks) {
  *checks += 2;
  if (!wrote) return;
  for (const ImageWrite& w : writes) {
    if (w.applied) {
      out.push_back({"rewrite", std::string("boot ") + std::to_string(at.boot) + " wrote the " +
                                    kind + " again (" + ImageName(tags, onFlash) +
                                    "), which boot " + std::to_string(w.boot) + " had applied (" +
                                    ImageName(tags, w.image) + ")"});
      break;
    }
  }
  for (const ImageWrite& w : writes) {
    if (onFlash.has_value() && w.image.has_value() && tags[*onFlash] < tags[*w.image]) {
      out.push_back({"older-image", std::string("boot ") + std::to_string(at.boot) + " wrote the " +
                                        kind + " of tag " + tags[*onFlash] + " after boot " +
                                        std::to_string(w.boot) +
                                        " had written the newer one of tag " + tags[*w.image]});
      break;
    }
  }
  writes.push_back({onFlash, at.boot, !cut && onFlash.has_value() && whole});
}

// A file held open below the folder keeps the folder where it is.
bool HeldBelow(const StartState& state, const std::string& folder) {
  return std::any_of(state.heldOpen.begin(), state.heldOpen.end(), [&](const std::string& h) {
    return sim::AsciiLower(h).rfind(sim::AsciiLower(folder) + "\\", 0) == 0;
  });
}

}  // namespace

const std::vector<std::string>& InvariantNames() {
  static const std::vector<std::string> names = {
      "app-lost",        "older-image",      "false-success", "rewrite",
      "outside-changed", "device-violation", "not-applied"};
  return names;
}

Expectations MakeExpectations(const StartState& state, const std::filesystem::path& start) {
  Expectations exp;
  bool appsFolder = false;
  const FileTree apps = ReadApplication(start, kAppsPath, &appsFolder);
  // Beside a marked backup the folder at "\NAND\apps" is no application but an unfinished copy;
  // the application is the backup, which the shell puts back unless a file held open keeps one of
  // the two folders where it is. An unmarked whole folder with no application beside it is put
  // back the same way.
  const bool appsWhole = appsFolder && !state.appsUnfinished;
  const bool backupWhole =
      state.backup == BackupLeftover::kWhole || state.backup == BackupLeftover::kMarked;
  if (appsWhole) exp.oldApps.push_back(apps);
  if (backupWhole) exp.oldApps.push_back(ReadApplication(start, kBackupPath));
  const bool backupToPutBack = state.backup == BackupLeftover::kMarked ||
                               (state.backup == BackupLeftover::kWhole && !appsFolder);
  exp.appInPlace = appsWhole || (backupToPutBack && !HeldBelow(state, kAppsPath) &&
                                 !HeldBelow(state, kBackupPath));

  std::vector<std::string> tops;
  if (state.package && state.appData) {
    for (const StateEntry& e : state.appDataEntries) {
      tops.push_back(e.name);
      if (sim::AsciiLower(e.name) == "apps") {
        if (e.folder) exp.newApps = AllowedOf(e.tree);
        continue;
      }
      exp.tops.push_back({e.name, e.folder, AllowedOf(e.tree), e.content});
    }
  }
  if (state.package) {
    exp.osImages = OsImagesOf(state);
    exp.bootloaders = BootloadersOf(state);
    for (const StateImage& i : state.osImages) exp.osTags.push_back(i.tag);
    for (const StateImage& i : state.bootloaders) exp.bootTags.push_back(i.tag);
    for (std::size_t i = 0; i < exp.osTags.size(); ++i) {
      if (!exp.newestOs || exp.osTags[*exp.newestOs] < exp.osTags[i]) exp.newestOs = i;
    }
  }
  exp.own = OwnNames(tops, ForeignRemovalNames(state));
  for (const auto& [rel, entry] : TakeFsSnapshot(start)) {
    if (!exp.own.IsOwn(rel)) exp.outside[rel] = entry;
  }
  exp.appTakeable = AppTakeable(state);
  exp.osTakeable = state.package && !state.osImages.empty() && state.heldOpen.empty();
  return exp;
}

std::vector<Finding> CheckBoot(const Expectations& exp, RunHistory& history,
                               const std::filesystem::path& dir, const boot::BootRecord& record,
                               const BootContext& at, std::uint64_t* checks) {
  std::vector<Finding> out;
  const std::string boot = "boot " + std::to_string(at.boot);

  // The device's own rules.
  ++*checks;
  if (!record.violations.empty()) {
    out.push_back({"device-violation",
                   boot + ": " + record.violations.front() +
                       (record.violations.size() > 1
                            ? " (and " + std::to_string(record.violations.size() - 1) + " more)"
                            : "")});
  }

  // Nothing of anyone else's.
  ++*checks;
  const FsSnapshot now = TakeFsSnapshot(dir);
  std::vector<std::string> changed;
  for (const auto& [rel, state] : exp.outside) {
    const auto it = now.find(rel);
    if (it == now.end()) {
      changed.push_back("deleted " + rel);
    } else if (!(it->second == state)) {
      changed.push_back("changed " + rel);
    }
  }
  for (const auto& [rel, state] : now) {
    if (!exp.own.IsOwn(rel) && exp.outside.count(rel) == 0) changed.push_back("added " + rel);
  }
  if (!changed.empty()) {
    std::string d = boot + ": " + changed.front();
    if (changed.size() > 1) d += " (and " + std::to_string(changed.size() - 1) + " more)";
    out.push_back({"outside-changed", d});
  }

  // The application.
  ++*checks;
  bool backupFolder = false;
  const FileTree apps = ReadApplication(dir, kAppsPath);
  const FileTree backup = ReadApplication(dir, kBackupPath, &backupFolder);
  const bool appsWhole = IsWholeApp(exp, apps);
  if (!exp.oldApps.empty() && !appsWhole && !(backupFolder && IsWholeApp(exp, backup))) {
    out.push_back({"app-lost", boot + ": no whole application is left: \\NAND\\apps holds " +
                                   Short(apps) + ", \\NAND\\apps_bk " +
                                   (backupFolder ? Short(backup) : "is no folder")});
  } else if (at.last && exp.appInPlace && !appsWhole) {
    out.push_back({"app-lost", boot + " (the last): \\NAND\\apps holds " + Short(apps) +
                                   ", neither the old application nor the new one"});
  }

  // The images.
  const reliability::NandView nand = reliability::ReadNand(dir);
  bool erasedOs = false;
  bool erasedBoot = false;
  for (std::uint32_t b : ErasedBlocks(record)) {
    erasedOs = erasedOs || b >= nand::kFirstOsBlock;
    erasedBoot = erasedBoot || b <= nand::kEbootBlocks;
  }
  const std::optional<std::size_t> os = OsImageOnFlash(nand, exp.osImages);
  const std::optional<std::size_t> bl = BootloaderOnFlash(nand, exp.bootloaders);
  CheckImageWrites("OS image", exp.osTags, erasedOs, os,
                   os.has_value() && reliability::FlashHolds(nand, exp.osImages[*os]), at,
                   record.powerCut, history.os, out, checks);
  CheckImageWrites("bootloader", exp.bootTags, erasedBoot, bl,
                   bl.has_value() && reliability::BootloaderHolds(nand, exp.bootloaders[*bl]), at,
                   record.powerCut, history.bootloader, out, checks);

  // The cues tell the truth.
  ++*checks;
  const std::vector<std::string> cues = testing::Cues(record.events);
  const bool success = std::find(cues.begin(), cues.end(), "success") != cues.end();
  const bool reboot = std::find(cues.begin(), cues.end(), "reboot") != cues.end();
  const bool osRan = testing::CountLines(record.trace, "UpdateSystemImage ++") > 0;
  const bool appRan = testing::CountLines(record.trace, "CopyAPPFiles ++") > 0;
  const bool newOs =
      exp.newestOs.has_value() && reliability::FlashHolds(nand, exp.osImages[*exp.newestOs]);
  if ((success || reboot) && osRan && !newOs) {
    out.push_back({"false-success", boot + ": the OS update's success cues, but the flash holds " +
                                        (os.has_value() ? "the image of tag " + exp.osTags[*os]
                                                        : std::string("no image of the package")) +
                                        ", not the package's newest (" +
                                        (exp.newestOs ? exp.osTags[*exp.newestOs] : "none") + ")"});
  }
  if (success && appRan) {
    std::string missing;
    if (!NewAppInPlace(exp, apps)) missing = "\\NAND\\apps (it holds " + Short(apps) + ")";
    for (const PackageTop& t : exp.tops) {
      bool folder = false;
      const std::string path = "\\NAND\\" + t.name;
      if (t.folder) {
        if (!HoldsAll(ReadFileTree(dir, path, &folder), t.tree) || !folder) missing += " " + path;
      } else {
        const std::optional<fs::path> host = ResolveNoCase(dir, path);
        if (!host || reliability::ReadText(*host) != t.content) missing += " " + path;
      }
    }
    if (!missing.empty()) {
      out.push_back(
          {"false-success", boot +
                                ": the application update's success cue, but the new content is "
                                "not in place: " +
                                missing});
    }
  }

  // What boots without faults must bring about.
  if (at.last && at.undisturbed) {
    ++*checks;
    if (exp.appTakeable && !NewAppInPlace(exp, apps)) {
      out.push_back({"not-applied", boot +
                                        " (the last): the package's application, which the "
                                        "device can take, is not in place: \\NAND\\apps holds " +
                                        Short(apps)});
    }
    if (exp.osTakeable && !newOs) {
      out.push_back({"not-applied", boot + " (the last): the package's newest OS image (" +
                                        exp.osTags[*exp.newestOs] + ") is not on the flash"});
    }
  }
  return out;
}

}  // namespace qelm::search
