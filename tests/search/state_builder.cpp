/*
 * Turns a StartState into a device directory on the host that a boot can run against. MakeTemplate
 * prepares a device by booting it twice, and BuildState clones that template and lays the state's
 * leftovers, application and package over it. Most content is written straight to the host, but
 * the shell's own removal folders come from real boots, so they are made before anything those
 * boots could disturb. OsImagesOf and BootloadersOf compute again, from the same seeds, the images
 * that the package holds. Failures travel up as false with a text in the error string.
 */
#include "search/state_builder.h"

#include <fstream>
#include <system_error>

#include "reliability/reference_boots.h"
#include "search/own_names.h"
#include "search/search_boot.h"
#include "sim/device_init.h"
#include "support/package_builder.h"

namespace qelm::search {

namespace {

const std::string kUpdate = testing::kUpdateDir;

// Returns false so that a caller can record the reason and leave in one statement. The error
// pointer is written without a check, so it must not be null.
bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool MakeFolders(const fs::path& p, std::string* error) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return Fail(error, "cannot make " + p.string() + ": " + ec.message());
  return true;
}

// A state that is written only in part would be searched as the state it was meant to be, so
// every write says whether it happened.
bool WriteHostFile(const fs::path& p, const std::string& bytes, std::string* error,
                   bool readOnly = false) {
  // Making the parents here lets a tree list a file such as "a/b.dll" without listing "a" among
  // its folders.
  if (!MakeFolders(p.parent_path(), error)) return false;
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point still
    // shows in the stream's state.
    out.close();
    if (!out) return Fail(error, "cannot write " + p.string());
  }
  if (readOnly) {
    std::error_code ec;
    // Takes away just the three write bits and leaves the others as they were. It has to follow
    // the write, since a file without them could not be opened for writing.
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) return Fail(error, "cannot make " + p.string() + " read-only: " + ec.message());
  }
  return true;
}

fs::path Host(const fs::path& dir, const std::string& devicePath) {
  return testing::HostPath(dir, devicePath);
}

bool WriteTree(const fs::path& dir, const std::string& folder, const StateTree& tree,
               std::string* error) {
  const fs::path root = Host(dir, folder);
  // The root is made even for an empty tree, because an empty folder is a state of its own.
  if (!MakeFolders(root, error)) return false;
  for (const std::string& d : tree.folders) {
    if (!MakeFolders(root / d, error)) return false;
  }
  for (const StateFile& f : tree.files) {
    if (!WriteHostFile(root / f.rel, f.content, error, f.readOnly)) return false;
  }
  return true;
}

bool WriteEntry(const fs::path& dir, const std::string& folder, const StateEntry& e,
                std::string* error) {
  // The folder flag picks which half of the entry counts: the tree for a folder, the content for a
  // plain file. The other half is ignored.
  if (e.folder) return WriteTree(dir, DevicePath(folder, e.name), e.tree, error);
  return WriteHostFile(Host(dir, DevicePath(folder, e.name)), e.content, error);
}

bool Boot(const fs::path& dir, std::string* error) {
  // Preparing boots run with an empty list of held files. BuildState writes the state's own list
  // after the last of them.
  WriteDeviceConfig(dir, {}, "");
  std::string why;
  const reliability::BootRecord b = reliability::BootOnce(dir, &why);
  if (!b.opened) return Fail(error, "cannot boot " + dir.string() + ": " + why);
  // A boot that opened but broke a rule also counts as a failure, so that no search starts from a
  // device already in a wrong state.
  if (!b.violations.empty()) {
    return Fail(error, "a preparing boot broke a rule of the device: " + b.violations[0]);
  }
  return true;
}

std::string RemovalName(int slot) {
  return "TX90R-Del" + std::to_string(slot);
}

// The shell's own removal folders: each a package that holds an entry the device cannot delete,
// which the shell moves to the first free removal name and then cannot remove. The names that
// are to hold something else are taken by plain files meanwhile, which the shell steps round.
bool MakeShellRemovalFolders(const StartState& state, const fs::path& dir, std::string* error) {
  int wanted = 0;
  for (SlotKind k : state.slots) wanted += k == SlotKind::kShellMade ? 1 : 0;
  // Without a shell-made slot no boot is needed, and the clone stays as it is.
  if (wanted == 0) return true;
  const fs::path flashdisk = Host(dir, "\\flashdisk");
  // With slots 2 and 5 wanted, the other eight names get placeholders. The first boot then finds 2
  // as the first free name and the second finds 5, as 2 is taken by then.
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) {
      if (!WriteHostFile(flashdisk / RemovalName(i), "placeholder", error)) return false;
    }
  }
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) continue;
    // Each round needs a package of its own, since the boot before moved the last one away. This
    // file can be deleted and the link below cannot, so the removal gets only part of the way.
    if (!WriteHostFile(Host(dir, kUpdate + "\\left.txt"), "what the device could delete", error)) {
      return false;
    }
    testing::WriteUndeletable(dir, kUpdate + "\\kept\\link");
    if (!Boot(dir, error)) return false;
    std::error_code ec;
    // Both halves matter: the folder must stand under the expected name, and the update folder
    // must be gone, or the next round would add to an old package.
    if (!fs::is_directory(flashdisk / RemovalName(i), ec) || fs::exists(Host(dir, kUpdate), ec)) {
      return Fail(error, "the shell did not leave the removal folder " + RemovalName(i));
    }
  }
  // The placeholders must go before WriteOtherRemovalNames runs: a free slot has to be empty, and
  // a folder cannot be made where a plain file stands.
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) {
      std::error_code ec;
      fs::remove(flashdisk / RemovalName(i), ec);
      if (ec) {
        return Fail(error,
                    "cannot remove " + (flashdisk / RemovalName(i)).string() + ": " + ec.message());
      }
    }
  }
  return true;
}

bool WriteOtherRemovalNames(const StartState& state, const fs::path& dir, std::string* error) {
  const fs::path flashdisk = Host(dir, "\\flashdisk");
  for (int i = 0; i < kRemovalSlots; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    switch (state.slots[s]) {
      case SlotKind::kForeign:
        if (!WriteHostFile(
                flashdisk / RemovalName(i) / "photos" / ("p" + std::to_string(i) + ".jpg"),
                "another program's folder " + std::to_string(i), error)) {
          return false;
        }
        break;
      case SlotKind::kOtherCase:
        if (!WriteHostFile(flashdisk / state.slotSpelling[s] / "note.txt", "not the shell's",
                           error)) {
          return false;
        }
        break;
      case SlotKind::kPlainFile:
        if (!WriteHostFile(flashdisk / RemovalName(i), "a plain file", error)) return false;
        break;
      // A free slot stays empty, and a shell-made one already holds what its boot left.
      case SlotKind::kFree:
      case SlotKind::kShellMade:
        break;
    }
  }
  return true;
}

bool WritePackage(const StartState& state, const fs::path& dir, std::string* error) {
  // An old APP_DEL can stand without a package. The update folder then holds nothing else, and
  // with neither of them it is not made at all.
  if (!state.package && !state.appDel) return true;
  if (!MakeFolders(Host(dir, kUpdate), error)) return false;
  if (state.appDel) {
    if (!WriteTree(dir, kUpdate + "\\APP_DEL", state.appDelTree, error)) return false;
    if (state.appDelUndeletable) testing::WriteUndeletable(dir, kUpdate + "\\APP_DEL\\apps\\link");
  }
  if (!state.package) return true;
  for (const StateImage& i : state.osImages) {
    testing::BinImage image = testing::PatternImage(i.length, 0x8000, i.seed);
    // The launch address is set before the image is built, and OsImagesOf does the same, so that
    // both describe one image.
    image.launchAddress = i.launch;
    const reliability::Bytes bytes = testing::BuildOsImage(image);
    if (!WriteHostFile(Host(dir, DevicePath(kUpdate, i.name)), reliability::Text(bytes), error,
                       i.readOnly)) {
      return false;
    }
  }
  for (const StateImage& i : state.bootloaders) {
    // The sidecar is computed from the very bytes written, so it matches the image. The read-only
    // flag goes to the image alone.
    const reliability::Bytes bytes = testing::PatternBytes(i.length, i.seed);
    if (!WriteHostFile(Host(dir, DevicePath(kUpdate, i.name)), reliability::Text(bytes), error,
                       i.readOnly) ||
        !WriteHostFile(Host(dir, DevicePath(kUpdate, i.name + ".crc")),
                       reliability::Text(testing::CrcSidecar(bytes)), error)) {
      return false;
    }
  }
  if (!state.appData) return true;
  const std::string appData = kUpdate + "\\APP_DATA";
  if (!MakeFolders(Host(dir, appData), error)) return false;
  bool appsFolder = false;
  for (const StateEntry& e : state.appDataEntries) {
    if (!WriteEntry(dir, appData, e, error)) return false;
    // The unholdable names belong below "apps", so they are written only when the package has an
    // entry of exactly that name that is a folder.
    appsFolder = appsFolder || (e.name == "apps" && e.folder);
  }
  // Written on the host directly: the device path would read the backslashes as separators.
  if (appsFolder) {
    for (const std::string& n : state.unholdableNames) {
      if (!WriteHostFile(Host(dir, appData + "\\apps") / n, "a name no FAT volume holds", error)) {
        return false;
      }
      // Read as a path, the name leads out of APP_DATA: beside it the package holds what such
      // a path would then copy from.
      if (n.rfind("..\\..\\", 0) == 0) {
        // Drops the six characters of the prefix and turns the remaining backslashes into
        // separators: "..\..\a\b.dll" becomes "a/b.dll" below the update folder, which is where
        // two steps up from "APP_DATA\apps" lead.
        std::string rel = n.substr(6);
        for (char& c : rel) c = c == '\\' ? '/' : c;
        if (!WriteHostFile(Host(dir, kUpdate) / rel, "a name no FAT volume holds", error)) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Fills in the old images as it goes but sets the directory only at the end, so the template is
// usable only after a true return.
bool MakeTemplate(const fs::path& dir, Template* out, std::string* error) {
  sim::InitOptions init;
  init.blocks = kBlocks;
  init.force = true;
  init.serial = reliability::kSerial;
  init.mac = reliability::kOldMac;
  if (!sim::InitDevice(dir, init, error)) return false;
  // The first boot writes the sys-info file; the second installs the image the device runs.
  if (!Boot(dir, error)) return false;
  testing::BinImage old = testing::PatternImage(60000, 0x8000, 11);
  out->oldOs = reliability::Flat(old);
  out->oldBootloader = testing::PatternBytes(12000, 5);
  testing::AddOsImage(dir, "X7nk_250101.bin", old);
  testing::AddBootloader(dir, "X7boot_250101.nb0", out->oldBootloader);
  if (!Boot(dir, error)) return false;
  // The later states rely on a device that already runs a known image, so the flash is compared
  // with it rather than trusting that the boot went through.
  if (!reliability::FlashHolds(reliability::ReadNand(dir), out->oldOs)) {
    return Fail(error, "the template's first update did not write its OS image");
  }
  std::error_code ec;
  // Clears the application folder, so that hasApps in the state decides whether one stands there.
  // A folder that does not exist is no error for remove_all.
  fs::remove_all(Host(dir, "\\NAND\\apps"), ec);
  // Files of other programs on both volumes, which no boot may touch.
  if (!WriteHostFile(Host(dir, "\\flashdisk\\notes.txt"), "a user's notes", error) ||
      !WriteHostFile(Host(dir, "\\flashdisk\\Music\\song.mp3"), "la la la", error) ||
      !WriteHostFile(Host(dir, "\\NAND\\readme.txt"), "the device's readme", error, true)) {
    return false;
  }
  out->dir = dir;
  return true;
}

// Gives the images in the order of state.osImages, so an index means the same image in both lists.
std::vector<reliability::OsImage> OsImagesOf(const StartState& state) {
  std::vector<reliability::OsImage> out;
  for (const StateImage& i : state.osImages) {
    testing::BinImage image = testing::PatternImage(i.length, 0x8000, i.seed);
    image.launchAddress = i.launch;
    out.push_back(reliability::Flat(image));
  }
  return out;
}

std::vector<reliability::Bytes> BootloadersOf(const StartState& state) {
  std::vector<reliability::Bytes> out;
  for (const StateImage& i : state.bootloaders)
    out.push_back(testing::PatternBytes(i.length, i.seed));
  return out;
}

// A false return leaves in the directory whatever was written up to then, so it must not be
// searched.
bool BuildState(const StartState& state, const Template& base, const fs::path& dir,
                std::string* error) {
  if (!reliability::CloneDevice(base.dir, dir, error)) return false;
  // Comes first because it boots the device: an application, backup or package already in place
  // would be acted on by those boots and no longer be what the state describes.
  if (!MakeShellRemovalFolders(state, dir, error)) return false;
  if (!WriteOtherRemovalNames(state, dir, error)) return false;
  if (state.hasApps && !WriteTree(dir, "\\NAND\\apps", state.apps, error)) return false;
  // The mark is a file inside the application folder, so it counts only when the state has one.
  if (state.hasApps && state.appsMarked &&
      !WriteHostFile(Host(dir, std::string("\\NAND\\apps\\") + kBackupMarkName), "", error)) {
    return false;
  }
  for (const StateEntry& e : state.nandOthers) {
    if (!WriteEntry(dir, "\\NAND", e, error)) return false;
  }
  if (state.discardLeft && !WriteTree(dir, "\\NAND\\bkrm", state.discardTree, error)) return false;
  if (HasBackupFolder(state)) {
    if (!WriteTree(dir, "\\NAND\\apps_bk", state.backupTree, error)) return false;
    if (state.backup == BackupLeftover::kMarked &&
        !WriteHostFile(Host(dir, std::string("\\NAND\\apps_bk\\") + kBackupMarkName), "", error)) {
      return false;
    }
  } else if (state.backup == BackupLeftover::kPlainFile) {
    if (!WriteHostFile(Host(dir, "\\NAND\\apps_bk"), "a plain file where the backup goes", error)) {
      return false;
    }
  }
  if (!WritePackage(state, dir, error)) return false;
  // Has to come after the preparing boots, each of which writes a configuration without held
  // files.
  WriteDeviceConfig(dir, state.heldOpen, "");
  return true;
}

}  // namespace qelm::search
