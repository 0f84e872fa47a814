// The application data step of the check: what the shell detects, which folders of "\NAND" it
// replaces, and the update itself run on the throwaway device's "\NAND".
#include <algorithm>
#include <system_error>
#include <vector>

#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "common/boot_outcome.h"
#include "common/text_format.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_layout.h"
#include "shell/process_control.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// Probed after the update has run, so the answer tells what the update left on \NAND.
constexpr char16_t kMainApplication[] = u"\\NAND\\APPS\\ZunTask.exe";

// bit is tested against gdwAppFolderFlag; action is the text printed after the name when that bit
// is set.
struct KnownFolder {
  const char* name;
  std::uint32_t bit;
  const char* action;
};

// The order here is the order of the report's lines. IsKnown reads the same table, so a folder
// added here also leaves the list of unknown entries.
constexpr KnownFolder kKnown[] = {
    {"apps", appupdate::kAppsBit,
     "\\NAND\\apps is moved aside to \\NAND\\apps_bk, replaced by APP_DATA/apps and verified "
     "byte by byte (copied again up to 4 times); the backup is removed once a verification "
     "passes and put back after the fifth failure"},
    {"zunhelp", appupdate::kZunhelpBit,
     "\\NAND\\zunhelp is emptied, then filled from APP_DATA/zunhelp"},
    {"manual", appupdate::kManualBit,
     "\\NAND\\manual is emptied, then filled from APP_DATA/manual"},
    {"sound", appupdate::kSoundBit, "\\NAND\\sound is emptied, then filled from APP_DATA/sound"},
};

// ASCII case is ignored, so a folder spelled "Apps" counts as known and is not listed a second
// time among the other entries.
bool IsKnown(const std::string& name) {
  return std::any_of(std::begin(kKnown), std::end(kKnown),
                     [&](const KnownFolder& k) { return sim::AsciiEqualNoCase(name, k.name); });
}

}  // namespace

void CheckAppData(CheckRun& run) {
  Context& ctx = run.sim.ctx();
  const int found = appupdate::IsExistAPPS(ctx, 1);
  if (found == 0) {
    run.Line("application data: none (no APP_DATA); \\NAND stays as it is");
    return;
  }
  const fs::path appData = FindNoCase(run.package, kAppDataFolder);
  std::error_code ec;
  if (!fs::is_directory(appData, ec)) {
    run.Fault("app-data-not-a-folder", kPartAppData, kAppDataFolder,
              "APP_DATA is a file, not a folder: the device takes it for application data and "
              "copies nothing");
    return;
  }
  const std::uint32_t flag = ctx.st.gdwAppFolderFlag;
  std::string known;
  for (const KnownFolder& k : kKnown) {
    if ((flag & k.bit) != 0) known += (known.empty() ? "" : ", ") + std::string(k.name);
  }
  run.Line(
      "application data: APP_DATA is copied onto \\NAND\\ as a whole (folders the shell "
      "knows: " +
      (known.empty() ? std::string("none") : known) + ")");
  for (const KnownFolder& k : kKnown) {
    if ((flag & k.bit) != 0) run.Line(std::string("  ") + k.name + ": " + k.action);
  }
  std::vector<std::string> others;
  for (const fs::directory_entry& e : fs::directory_iterator(appData, ec)) {
    const std::string name = e.path().filename().string();
    if (!IsKnown(name)) others.push_back(name);
  }
  std::sort(others.begin(), others.end());
  for (const std::string& name : others) {
    if (sim::AsciiEqualNoCase(name, "apps_bk") || sim::AsciiEqualNoCase(name, "bkrm")) {
      run.Line("  " + name +
               ": a name the shell keeps for itself in \\NAND; the device refuses the "
               "application data");
      continue;
    }
    run.Line("  " + name + ": copied to \\NAND\\" + name +
             " as it is (not a folder the shell knows; nothing there is cleared first)");
  }
  if (flag == 0) {
    run.Note(
        "APP_DATA holds none of apps, zunhelp, manual and sound: its content lands directly "
        "in \\NAND\\");
  }

  const std::size_t mark = run.sim.Mark();
  const int result = appupdate::CopyAPPFiles(ctx, 1);
  const std::vector<std::string> trace = run.sim.TraceSince(mark);
  run.Line("  " + Grouped(ctx.st.g_qwTotalBytes) + " bytes to copy");
  if (result == 0) {
    // The same reading of the update's trace as the summary of a boot.
    const BootOutcome outcome = ReadBootOutcome(trace, {}, 0, 0);
    run.Fault("application-update-fails", kPartAppData, kAppDataFolder,
              "the application update fails on " +
                  std::string(run.givenDevice ? "this device: " : "a device: ") +
                  (outcome.appReason.empty() ? std::string("CopyAPPFiles returns 0")
                                             : outcome.appReason));
  } else {
    run.Line(std::string(run.givenDevice ? "  on this device" : "  on a device") +
             " the update succeeds" +
             ((flag & appupdate::kAppsBit) != 0 ? " and the new apps pass verification" : ""));
  }
  if (result != 0 && (flag & appupdate::kAppsBit) != 0 &&
      shell::FileOpenable(ctx, kMainApplication) == 0) {
    run.Fault("main-program-missing", kPartAppData, "APP_DATA/apps",
              "APP_DATA/apps holds no ZunTask.exe: after the update \\NAND\\apps has none and the "
              "device would not start its main application");
  }
}

}  // namespace qelm::tool
