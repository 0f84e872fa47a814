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

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

void WriteHostFile(const fs::path& p, const std::string& bytes, bool readOnly = false) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (readOnly) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

fs::path Host(const fs::path& dir, const std::string& devicePath) {
  return testing::HostPath(dir, devicePath);
}

void WriteTree(const fs::path& dir, const std::string& folder, const StateTree& tree) {
  const fs::path root = Host(dir, folder);
  fs::create_directories(root);
  for (const std::string& d : tree.folders) fs::create_directories(root / d);
  for (const StateFile& f : tree.files) WriteHostFile(root / f.rel, f.content, f.readOnly);
}

void WriteEntry(const fs::path& dir, const std::string& folder, const StateEntry& e) {
  if (e.folder) {
    WriteTree(dir, DevicePath(folder, e.name), e.tree);
  } else {
    WriteHostFile(Host(dir, DevicePath(folder, e.name)), e.content);
  }
}

bool Boot(const fs::path& dir, std::string* error) {
  WriteDeviceConfig(dir, {}, "");
  const SearchBoot b = BootDevice(dir);
  if (!b.opened) return Fail(error, "cannot boot " + dir.string() + ": " + b.error);
  if (!b.record.violations.empty()) {
    return Fail(error, "a preparing boot broke a rule of the device: " + b.record.violations[0]);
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
  if (wanted == 0) return true;
  const fs::path flashdisk = Host(dir, "\\flashdisk");
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) {
      WriteHostFile(flashdisk / RemovalName(i), "placeholder");
    }
  }
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) continue;
    WriteHostFile(Host(dir, kUpdate + "\\left.txt"), "what the device could delete");
    testing::WriteUndeletable(dir, kUpdate + "\\kept\\link");
    if (!Boot(dir, error)) return false;
    std::error_code ec;
    if (!fs::is_directory(flashdisk / RemovalName(i), ec) || fs::exists(Host(dir, kUpdate), ec)) {
      return Fail(error, "the shell did not leave the removal folder " + RemovalName(i));
    }
  }
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (state.slots[static_cast<std::size_t>(i)] != SlotKind::kShellMade) {
      fs::remove(flashdisk / RemovalName(i));
    }
  }
  return true;
}

void WriteOtherRemovalNames(const StartState& state, const fs::path& dir) {
  const fs::path flashdisk = Host(dir, "\\flashdisk");
  for (int i = 0; i < kRemovalSlots; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    switch (state.slots[s]) {
      case SlotKind::kForeign:
        WriteHostFile(flashdisk / RemovalName(i) / "photos" / ("p" + std::to_string(i) + ".jpg"),
                      "another program's folder " + std::to_string(i));
        break;
      case SlotKind::kOtherCase:
        WriteHostFile(flashdisk / state.slotSpelling[s] / "note.txt", "not the shell's");
        break;
      case SlotKind::kPlainFile:
        WriteHostFile(flashdisk / RemovalName(i), "a plain file");
        break;
      case SlotKind::kFree:
      case SlotKind::kShellMade:
        break;
    }
  }
}

void WritePackage(const StartState& state, const fs::path& dir) {
  if (!state.package && !state.appDel) return;
  fs::create_directories(Host(dir, kUpdate));
  if (state.appDel) {
    WriteTree(dir, kUpdate + "\\APP_DEL", state.appDelTree);
    if (state.appDelUndeletable) testing::WriteUndeletable(dir, kUpdate + "\\APP_DEL\\apps\\link");
  }
  if (!state.package) return;
  for (const StateImage& i : state.osImages) {
    testing::BinImage image = testing::PatternImage(i.length, 0x8000, i.seed);
    image.launchAddress = i.launch;
    const reliability::Bytes bytes = testing::BuildOsImage(image);
    WriteHostFile(Host(dir, DevicePath(kUpdate, i.name)), reliability::Text(bytes), i.readOnly);
  }
  for (const StateImage& i : state.bootloaders) {
    const reliability::Bytes bytes = testing::PatternBytes(i.length, i.seed);
    WriteHostFile(Host(dir, DevicePath(kUpdate, i.name)), reliability::Text(bytes), i.readOnly);
    WriteHostFile(Host(dir, DevicePath(kUpdate, i.name + ".crc")),
                  reliability::Text(testing::CrcSidecar(bytes)));
  }
  if (!state.appData) return;
  const std::string appData = kUpdate + "\\APP_DATA";
  fs::create_directories(Host(dir, appData));
  bool appsFolder = false;
  for (const StateEntry& e : state.appDataEntries) {
    WriteEntry(dir, appData, e);
    appsFolder = appsFolder || (e.name == "apps" && e.folder);
  }
  // Written on the host directly: the device path would read the backslashes as separators.
  if (appsFolder) {
    for (const std::string& n : state.unholdableNames) {
      WriteHostFile(Host(dir, appData + "\\apps") / n, "a name no FAT volume holds");
      // Read as a path, the name leads out of APP_DATA: beside it the package holds what such
      // a path would then copy from.
      if (n.rfind("..\\..\\", 0) == 0) {
        std::string rel = n.substr(6);
        for (char& c : rel) c = c == '\\' ? '/' : c;
        WriteHostFile(Host(dir, kUpdate) / rel, "a name no FAT volume holds");
      }
    }
  }
}

}  // namespace

bool CopyDevice(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec)
    return Fail(error, "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
  return true;
}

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
  if (!reliability::FlashHolds(reliability::ReadNand(dir), out->oldOs)) {
    return Fail(error, "the template's first update did not write its OS image");
  }
  std::error_code ec;
  fs::remove_all(Host(dir, "\\NAND\\apps"), ec);
  // Files of other programs on both volumes, which no boot may touch.
  WriteHostFile(Host(dir, "\\flashdisk\\notes.txt"), "a user's notes");
  WriteHostFile(Host(dir, "\\flashdisk\\Music\\song.mp3"), "la la la");
  WriteHostFile(Host(dir, "\\NAND\\readme.txt"), "the device's readme", true);
  out->dir = dir;
  return true;
}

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

bool BuildState(const StartState& state, const Template& base, const fs::path& dir,
                std::string* error) {
  if (!CopyDevice(base.dir, dir, error)) return false;
  if (!MakeShellRemovalFolders(state, dir, error)) return false;
  WriteOtherRemovalNames(state, dir);
  if (state.hasApps) WriteTree(dir, "\\NAND\\apps", state.apps);
  if (state.hasApps && state.appsMarked) {
    WriteHostFile(Host(dir, std::string("\\NAND\\apps\\") + kBackupMarkName), "");
  }
  for (const StateEntry& e : state.nandOthers) WriteEntry(dir, "\\NAND", e);
  if (state.discardLeft) WriteTree(dir, "\\NAND\\bkrm", state.discardTree);
  if (HasBackupFolder(state)) {
    WriteTree(dir, "\\NAND\\apps_bk", state.backupTree);
    if (state.backup == BackupLeftover::kMarked) {
      WriteHostFile(Host(dir, std::string("\\NAND\\apps_bk\\") + kBackupMarkName), "");
    }
  } else if (state.backup == BackupLeftover::kPlainFile) {
    WriteHostFile(Host(dir, "\\NAND\\apps_bk"), "a plain file where the backup goes");
  }
  WritePackage(state, dir);
  WriteDeviceConfig(dir, state.heldOpen, "");
  return true;
}

}  // namespace qelm::search
