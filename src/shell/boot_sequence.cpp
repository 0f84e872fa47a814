#include "shell/boot_sequence.h"

#include "appupdate/app_backup.h"
#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "core/file_exists.h"
#include "core/markers.h"
#include "core/update_folder.h"
#include "identity/system_info.h"
#include "osupdate/system_update.h"
#include "osupdate/update_source.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"
#include "shell/package_removal.h"
#include "shell/power_control.h"
#include "shell/process_control.h"
#include "shell/signed_package.h"
#include "signature/listed_files.h"
#include "storage/binfs_check.h"

namespace qelm {
namespace shell {

namespace {

const Char16 kMainApplication[] = QTEXT("\\NAND\\APPS\\ZunTask.exe");
const Char16 kFunctionTest[] = QTEXT("\\windows\\TX90RFunctionTest.exe");
const Char16 kStartCue[] = QTEXT("\\windows\\update_start.wav");
const Char16 kSuccessCue[] = QTEXT("\\windows\\success.wav");
const Char16 kFailureCue[] = QTEXT("\\windows\\updatefail.wav");
const Char16 kRebootCue[] = QTEXT("\\windows\\reboot.wav");

const uint8_t kFunctionTestKey = 0x10;
const int kControlOn = 1;
const int32_t kPeripheralsAtStart[] = {14, 13, 15};
const int32_t kAppNotStartedPeripheral = 9;
const uint32_t kPowerUpPauseMs = 200;
const uint32_t kRebootPauseMs = 1000;
const int kFileTries = 20;
const uint32_t kAppRetryPauseMs = 100;

void Cue(Context& ctx, const Char16* wav) {
  // Playback is synchronous; whether it worked changes nothing in the boot.
  ctx.pf.playSound(wav);
}

LocalTime Now(Context& ctx) {
  LocalTime t;
  ctx.pf.getLocalTime(&t);
  return t;
}

// The factory function test, chosen by the boot key. The program may take a moment to appear, so
// its file is looked for several times; true when it was started, which ends the boot.
bool RunFunctionTest(Context& ctx) {
  Trace(ctx.pf, QTEXT("[QelmShell] Check and Run ProductShell \r\n"));
  PathBuffer path;
  if (!path.Copy(kFunctionTest)) return false;
  bool found = false;
  for (int i = 0; i < kFileTries && !found; ++i) found = FileExists(ctx, path.c_str());
  if (!found) return false;

  DevicePowerControl(ctx, kAppNotStartedPeripheral, kControlOn);
  const LocalTime t = Now(ctx);
  Trace(ctx.pf, QTEXT("Run ProductShell %.2d:%.2d:%.2d \r\n"), t.hour, t.minute, t.second);
  if (RunProcess(ctx, path.c_str(), NULL) != 0) return true;
  Trace(ctx.pf, QTEXT("Run ProductShell fail \r\n"));
  return false;
}

// Starts the main application once its file can be opened (the volume may still be mounting),
// and returns the word the power driver is told: UNLOCK_MARKER when it was started, else 0.
uint32_t StartMainApplication(Context& ctx) {
  for (int i = 0; i < kFileTries; ++i) {
    if (FileOpenable(ctx, kMainApplication) != 0) {
      const LocalTime t = Now(ctx);
      Trace(ctx.pf, QTEXT("Run Application %.2d:%.2d:%.2d \r\n"), t.hour, t.minute, t.second);
      return RunProcess(ctx, kMainApplication, NULL) != 0 ? UNLOCK_MARKER : 0u;
    }
    ctx.pf.sleep(kAppRetryPauseMs);
  }
  return 0;
}

}  // namespace

int QelmShellMain(Context& ctx) {
  // The peripherals are powered before anything else, so that every later step finds them on;
  // the pauses keep the three power-ups apart.
  for (size_t i = 0; i < QELM_COUNT_OF(kPeripheralsAtStart); ++i) {
    DevicePowerControl(ctx, kPeripheralsAtStart[i], kControlOn);
    if (i + 1 < QELM_COUNT_OF(kPeripheralsAtStart)) ctx.pf.sleep(kPowerUpPauseMs);
  }

  // The time of day in the first line lets a trace be matched with the device's other logs.
  const LocalTime start = Now(ctx);
  Trace(ctx.pf, QTEXT("QelmShell Start %.2d:%.2d:%.2d \r\n"), start.hour, start.minute,
        start.second);

  // The OS update comes first. Update mode goes on before the start cue, so that the power
  // driver knows an update runs before anything is written. On a device with update keys the
  // whole package is held to its signature first; a refused package is a failed update, of
  // which nothing is applied.
  signature::PackageManifest manifest;
  bool refused = false;
  bool osUpdateFound = false;
  int osUpdateResult = 0;
  if (osupdate::IsExistImageFile(ctx, kSourceFlashDisk) == 1) {
    SetOsUpdateMode(ctx, 1);
    osUpdateFound = true;
    Cue(ctx, kStartCue);
    refused = AcceptUpdatePackage(ctx, manifest, true) == 0;
    if (!refused) osUpdateResult = osupdate::UpdateSystemImage(ctx, kSourceFlashDisk);
    // A file found not to match its list while the OS update used it refuses the rest too.
    refused = refused || signature::PackageRefused(ctx);
  }
  // An OS image that was in place already was not written: there is no result to announce and no
  // reboot to ask for, and an application update beside it announces itself as if it ran alone.
  const bool osAnnounced = osUpdateFound && ctx.st.g_bImageInPlace == 0;

  // The application data follows. When no OS update has started the mode and the cue, this
  // update does; its success is announced here only when it runs alone, since a successful OS
  // update announces itself with the reboot cue. A failure is announced at once.
  bool appUpdateFailed = false;
  if (!refused && appupdate::IsExistAPPS(ctx, kSourceFlashDisk) != 0) {
    if (!osUpdateFound) {
      SetOsUpdateMode(ctx, 1);
      Cue(ctx, kStartCue);
      refused = AcceptUpdatePackage(ctx, manifest, false) == 0;
    }
    if (refused || appupdate::CopyAPPFiles(ctx, kSourceFlashDisk) == 0) {
      Cue(ctx, kFailureCue);
      appUpdateFailed = true;
    } else if (!osAnnounced) {
      Cue(ctx, kSuccessCue);
    }
  }
  ReleaseUpdatePackage(ctx, manifest);

  // The package is applied once: its folder goes at every boot, whatever the updates did.
  RemoveUpdatePackage(ctx);

  // An application update that was cut, or whose rollback could not finish, leaves the old
  // application at its backup name; it goes back into place before anything starts from it,
  // whether or not a package is still there to finish the update.
  appupdate::RestoreLeftBackup(ctx);

  // Identity comes after both updates, because an OS update may have rebuilt the TOC without
  // serial and MAC, which the identity files then restore.
  identity::CheckSystemInfo(ctx);

  // The OS update's result is announced last. A failed application update has played its cue
  // already, so a success is told only by the reboot cue then. The reboot request does not end
  // the boot: the application is still started below.
  if (osAnnounced) {
    if (osUpdateResult != 0) {
      if (!appUpdateFailed) Cue(ctx, kSuccessCue);
      Cue(ctx, kRebootCue);
      ctx.pf.sleep(kRebootPauseMs);
      RequestReboot(ctx);
    } else if (!appUpdateFailed) {
      Cue(ctx, kFailureCue);
    }
  }

  // Update mode goes off at every boot, also when it never went on, so that no mode outlives
  // the boot that set it.
  SetOsUpdateMode(ctx, 0);

  // The BINFS partition is checked at every boot; a wrong size leaves a dated log.
  storage::CheckBINFS(ctx);

  // The boot key chooses between the factory function test and the main application; a query
  // that fails leaves the status 0, the normal start.
  QueryBootKey(ctx);
  Trace(ctx.pf, QTEXT("[QelmShell] BootKeyStat %d \r\n"),
        static_cast<unsigned>(ctx.st.g_ucBootKeyStat));

  // A function test that starts ends the boot here: the main application is not started and
  // nothing is reported.
  if (ctx.st.g_ucBootKeyStat == kFunctionTestKey && RunFunctionTest(ctx)) return 0;

  // The main application, when the function test did not take the boot.
  const uint32_t appStarted = StartMainApplication(ctx);

  // The power driver learns whether the main application runs.
  ReportAppExecute(ctx, appStarted);

  // Without a running application peripheral 9 is switched on, as it is before the function
  // test.
  if (appStarted != UNLOCK_MARKER) DevicePowerControl(ctx, kAppNotStartedPeripheral, kControlOn);

  Trace(ctx.pf, QTEXT("QelmShell End \r\n"));
  return 0;
}

}  // namespace shell
}  // namespace qelm
