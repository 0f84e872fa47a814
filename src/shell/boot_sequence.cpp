#include "shell/boot_sequence.h"

#include <iterator>

#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "appupdate/file_tree.h"
#include "core/file_exists.h"
#include "core/markers.h"
#include "core/update_folder.h"
#include "identity/system_info.h"
#include "osupdate/image_discovery.h"
#include "osupdate/system_update.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"
#include "shell/power_control.h"
#include "storage/binfs_check.h"

namespace qelm::shell {

namespace {

using trace::Trace;

// Where the application data goes in one move before the folder is emptied: no boot looks for
// it under this name, which is no longer than "APP_DATA" so that whatever fitted still fits.
constexpr char16_t kAppDataRemovedName[] = u"\\APP_DEL";
constexpr char16_t kMainApplication[] = u"\\NAND\\APPS\\ZunTask.exe";
constexpr char16_t kFunctionTest[] = u"\\windows\\TX90RFunctionTest.exe";
constexpr char16_t kStartCue[] = u"\\windows\\update_start.wav";
constexpr char16_t kSuccessCue[] = u"\\windows\\success.wav";
constexpr char16_t kFailureCue[] = u"\\windows\\updatefail.wav";
constexpr char16_t kRebootCue[] = u"\\windows\\reboot.wav";

constexpr std::uint8_t kFunctionTestKey = 0x10;
constexpr int kControlOn = 1;
constexpr std::int32_t kPeripheralsAtStart[] = {14, 13, 15};
constexpr std::int32_t kAppNotStartedPeripheral = 9;
constexpr std::uint32_t kPowerUpPauseMs = 200;
constexpr std::uint32_t kRebootPauseMs = 1000;
constexpr int kFileTries = 20;
constexpr std::uint32_t kAppRetryPauseMs = 100;

void Cue(Context& ctx, const char16_t* wav) {
  // Playback is synchronous; whether it worked changes nothing in the boot.
  ctx.pf.playSound(wav);
}

pf::LocalTime Now(Context& ctx) {
  pf::LocalTime t;
  ctx.pf.getLocalTime(&t);
  return t;
}

// Step 11: returns true when the test program was started and the boot ends here.
bool RunFunctionTest(Context& ctx) {
  Trace(ctx.pf, u"[QelmShell] Check and Run ProductShell \r\n");
  PathBuffer path;
  if (!path.Copy(kFunctionTest)) return false;
  bool found = false;
  for (int i = 0; i < kFileTries && !found; ++i) found = FileExists(ctx, path.c_str());
  if (!found) return false;

  DevicePowerControl(ctx, kAppNotStartedPeripheral, kControlOn);
  const pf::LocalTime t = Now(ctx);
  Trace(ctx.pf, u"Run ProductShell %.2d:%.2d:%.2d \r\n", t.hour, t.minute, t.second);
  if (RunProcess(ctx, path.c_str(), nullptr) != 0) return true;
  Trace(ctx.pf, u"Run ProductShell fail \r\n");
  return false;
}

// Step 12: the application-started word.
std::uint32_t StartMainApplication(Context& ctx) {
  for (int i = 0; i < kFileTries; ++i) {
    if (FileOpenable(ctx, kMainApplication) != 0) {
      const pf::LocalTime t = Now(ctx);
      Trace(ctx.pf, u"Run Application %.2d:%.2d:%.2d \r\n", t.hour, t.minute, t.second);
      return RunProcess(ctx, kMainApplication, nullptr) != 0 ? UNLOCK_MARKER : 0u;
    }
    ctx.pf.sleep(kAppRetryPauseMs);
  }
  return 0;
}

}  // namespace

int QelmShellMain(Context& ctx) {
  // 1. Peripheral power-up.
  for (std::size_t i = 0; i < std::size(kPeripheralsAtStart); ++i) {
    DevicePowerControl(ctx, kPeripheralsAtStart[i], kControlOn);
    if (i + 1 < std::size(kPeripheralsAtStart)) ctx.pf.sleep(kPowerUpPauseMs);
  }

  // 2.
  const pf::LocalTime start = Now(ctx);
  Trace(ctx.pf, u"QelmShell Start %.2d:%.2d:%.2d \r\n", start.hour, start.minute, start.second);

  // 3. OS update.
  bool osUpdateFound = false;
  int osUpdateResult = 0;
  if (osupdate::IsExistImageFile(ctx, kSourceFlashDisk) == 1) {
    SetOsUpdateMode(ctx, 1);
    osUpdateFound = true;
    Cue(ctx, kStartCue);
    osUpdateResult = osupdate::UpdateSystemImage(ctx, kSourceFlashDisk);
  }

  // 4. Application update.
  bool appUpdateFailed = false;
  if (appupdate::IsExistAPPS(ctx, kSourceFlashDisk) != 0) {
    if (!osUpdateFound) {
      SetOsUpdateMode(ctx, 1);
      Cue(ctx, kStartCue);
    }
    if (appupdate::CopyAPPFiles(ctx, kSourceFlashDisk) == 0) {
      Cue(ctx, kFailureCue);
      appUpdateFailed = true;
    } else if (!osUpdateFound) {
      Cue(ctx, kSuccessCue);
    }
  }

  // 5. The package is applied once: its folder goes at every boot. The application data is
  // first moved aside whole, so that a power cut while the folder is emptied leaves no part of
  // it for the next boot to take for a package (a partial "apps" would replace the whole
  // application). The move fails harmlessly when there is no application data.
  {
    PathBuffer folder;
    PathBuffer appData;
    PathBuffer removed;
    if (BuildAppDataFolder(kSourceFlashDisk, appData) &&
        BuildUpdateFolder(kSourceFlashDisk, removed) && removed.Append(kAppDataRemovedName)) {
      ctx.pf.moveFile(appData.c_str(), removed.c_str());
    }
    if (BuildUpdateFolder(kSourceFlashDisk, folder)) {
      appupdate::DeleteAllFile(ctx, folder.c_str());
      if (ctx.pf.removeDirectory(folder.c_str()) == 0) {
        Trace(ctx.pf, u"******** RemoveDirectory %s fail \r\n", folder.c_str());
      }
    }
  }

  // 6. Identity.
  identity::CheckSystemInfo(ctx);

  // 7. OS update result.
  if (osUpdateFound) {
    if (osUpdateResult != 0) {
      if (!appUpdateFailed) Cue(ctx, kSuccessCue);
      Cue(ctx, kRebootCue);
      ctx.pf.sleep(kRebootPauseMs);
      RequestReboot(ctx);
    } else if (!appUpdateFailed) {
      Cue(ctx, kFailureCue);
    }
  }

  // 8.
  SetOsUpdateMode(ctx, 0);

  // 9.
  storage::CheckBINFS(ctx);

  // 10. Boot key.
  QueryBootKey(ctx);
  Trace(ctx.pf, u"[QelmShell] BootKeyStat %d \r\n", static_cast<unsigned>(ctx.st.g_ucBootKeyStat));

  // 11. Factory function test.
  if (ctx.st.g_ucBootKeyStat == kFunctionTestKey && RunFunctionTest(ctx)) return 0;

  // 12. Main application.
  const std::uint32_t appStarted = StartMainApplication(ctx);

  // 13. Report.
  ReportAppExecute(ctx, appStarted);

  // 14.
  if (appStarted != UNLOCK_MARKER) DevicePowerControl(ctx, kAppNotStartedPeripheral, kControlOn);

  // 15.
  Trace(ctx.pf, u"QelmShell End \r\n");
  return 0;
}

}  // namespace qelm::shell
