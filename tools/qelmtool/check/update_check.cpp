#include "qelmtool/check/update_check.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "common/device_folder.h"
#include "core/update_folder.h"
#include "nand/nand_geometry.h"
#include "osupdate/bin_loader.h"
#include "osupdate/update_source.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/check/image_choice.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_format.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/package/package_signing.h"
#include "qelmtool/package/package_tree.h"
#include "sim/device_config.h"
#include "sim/device_init.h"
#include "sim/device_text.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

bool IsPackageEntry(const std::string& name) {
  return IsImageName(name, kOsPrefix, kOsSuffix) || IsImageName(name, kBootPrefix, kBootSuffix) ||
         IsImageName(name, kBootPrefix, std::string(kBootSuffix) + kSidecarSuffix) ||
         sim::AsciiEqualNoCase(name, kAppDataFolder);
}

// A folder that cannot be opened gives an empty list. The names are sorted because a directory
// iterator promises no order and the report should not depend on it.
std::vector<std::string> EntryNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Enough blocks for the largest image the folder's OS images declare, and no more: the
// throwaway flash is written whole.
std::uint32_t BlocksFor(const fs::path& folder) {
  std::uint64_t longest = 0;
  for (const std::string& name : EntryNames(folder)) {
    if (!IsImageName(name, kOsPrefix, kOsSuffix)) continue;
    std::vector<std::uint8_t> head(package::kHeaderSize, 0);
    std::ifstream in(folder / name, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const package::ParsedBin bin = package::ParseBin(head);
    if (bin.headerComplete) longest = std::max<std::uint64_t>(longest, bin.imageLength);
  }
  longest = std::min<std::uint64_t>(longest, osupdate::kRamImageSize);
  const std::uint64_t blocks =
      nand::kFirstOsBlock + 2 + (longest + nand::kBlockDataSize - 1) / nand::kBlockDataSize + 1;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(blocks, sim::kMinBlocks, sim::kDefaultBlocks));
}

// The device the package is judged on, made in scratch: a copy of the given one, or a fresh one
// just large enough for the package.
bool MakeDevice(const fs::path& folder, const std::optional<fs::path>& given,
                const fs::path& device, sim::DeviceConfig* config, std::string* error) {
  if (!given) {
    sim::InitOptions init;
    init.blocks = BlocksFor(folder);
    return sim::InitDevice(device, init, error) && sim::LoadDeviceConfig(device, config, error);
  }
  if (std::optional<std::string> problem = DeviceFolderProblem(*given)) {
    *error = *problem;
    return false;
  }
  if (!sim::LoadDeviceConfig(*given, config, error)) return false;
  // Tested before the copy is made, so a device with a fault plan is refused without its folder
  // being duplicated.
  if (config->powerCut.afterOps != 0 || !config->faults.empty()) {
    *error = given->string() +
             " has a fault plan ([power_cut] or [[fault]] in device.toml), which would act on the "
             "check's own calls; judge the package on a copy without it";
    return false;
  }
  return CopyFolder(*given, device, error);
}

}  // namespace

fs::path ResolveUpdateFolder(const fs::path& folder, std::string* note) {
  const std::vector<std::string> names = EntryNames(folder);
  // Package files directly in the given folder win, even if it holds an inner update folder too.
  // When neither is there the folder is returned as it is, and the check goes on to report that
  // there is nothing to apply.
  if (std::any_of(names.begin(), names.end(), IsPackageEntry)) return folder;
  const fs::path inner = FindNoCase(folder, kUpdateFolderName);
  std::error_code ec;
  if (!inner.empty() && fs::is_directory(inner, ec)) {
    *note = folder.string() + " holds an update folder; taking " + inner.string();
    return inner;
  }
  return folder;
}

std::u16string UpdateFolderPath() {
  PathBuffer folder;
  // Gives an empty string when the path cannot be built.
  if (!BuildUpdateFolder(kSourceFlashDisk, folder)) return {};
  return std::u16string(sim::ViewOf(folder));
}

bool CheckUpdateFolder(const fs::path& given, const std::optional<fs::path>& deviceDir,
                       const std::vector<CheckKey>& givenKeys, CheckReport* report,
                       std::string* error) {
  if (std::optional<std::string> problem = FolderProblem(given)) {
    *error = *problem;
    return false;
  }
  std::string note;
  const fs::path folder = ResolveUpdateFolder(given, &note);
  if (!note.empty()) report->notes.push_back(note);
  for (TreeProblem& p : TreeProblems(folder, folder.filename().string()))
    report->faults.push_back(CheckFault{p.code, kPartPackage, "", std::move(p.what)});

  std::unique_ptr<ScratchDir> scratch = ScratchDir::Make("qelmtool-check", error);
  if (scratch == nullptr) return false;
  const fs::path device = scratch->path() / "device";
  sim::DeviceConfig config;
  if (!MakeDevice(folder, deviceDir, device, &config, error)) return false;
  bool replaced = false;
  if (!PlacePackage(device, folder, &replaced, error)) return false;
  if (replaced) {
    report->notes.push_back(
        "the device already held an update folder; the check put the package in its place");
  }
  std::unique_ptr<boot::BootRun> sim = boot::BootRun::Open(device, {}, error);
  if (sim == nullptr) return false;

  CheckRun run{.sim = *sim,
               .package = folder,
               .report = *report,
               .config = config,
               .givenDevice = deviceDir.has_value()};
  Context& ctx = sim->ctx();
  const bool osUpdate = osupdate::IsExistImageFile(ctx, 1) == 1;
  if (deviceDir) {
    CheckDeviceState(run, osUpdate, !FindNoCase(folder, kAppDataFolder).empty());
  }
  std::vector<CheckKey> keys = givenKeys;
  for (std::size_t i = 0; i < config.update.keys.size(); ++i) {
    keys.push_back({config.update.keys[i], "the device's key " + std::to_string(i + 1)});
  }
  // A device with keys holds the package to them before it looks at anything else; a package
  // with nothing to apply it never checks.
  const bool anything = osUpdate || !FindNoCase(folder, kAppDataFolder).empty();
  if (anything) CheckSignature(run, keys, osUpdate);
  if (osUpdate) {
    run.Line(
        "OS update: yes, the folder holds an OS image (X7nk_*.bin); the device switches the "
        "power driver's OS-update mode on and plays its start cue");
    CheckBootloader(run);
    CheckOsImage(run);
  } else {
    run.Line("OS update: none (no X7nk_*.bin)");
    const ImageChoice boot = ChooseImage(ctx, UpdateFolderPath(), osupdate::kEbootImagePattern);
    for (const std::string& name : boot.names) {
      run.Fault(
          "bootloader-without-os-image", kPartBootloader, name,
          name +
              " would be ignored: the shell looks at a bootloader only in the course of an OS "
              "update, and the folder holds no OS image (X7nk_<tag>.bin)");
    }
  }
  CheckAppData(run);
  const bool appData = ctx.st.gdwAppFolderFlag != 0 || !FindNoCase(folder, kAppDataFolder).empty();
  if (!osUpdate && !appData) {
    run.Fault("nothing-to-apply", kPartPackage, "", kNothingToApply);
  }

  for (const std::string& name : EntryNames(folder)) {
    if (!IsPackageEntry(name) && name != kSignatureFile)
      run.Note(name + " is not part of an update; it goes with the folder");
  }
  run.Line(
      "afterwards: the device removes the whole update folder, whatever the outcome, so the "
      "package is applied once");
  if (osUpdate) {
    run.Line(
        "after a written OS image the device plays its success and reboot cues and asks the "
        "power driver to restart");
  }
  sim->End();
  return true;
}

}  // namespace qelm::tool
