/*
 * Opens a driver, sends it control codes that each carry at most one 32-bit word, and lets the
 * File on the stack end the handle. Only DevicePowerControl tells its caller whether the driver
 * accepted; the other calls return nothing, so a failure there shows up as a trace line at most.
 */
#include "shell/power_control.h"

#include "core/driver_codes.h"
#include "core/markers.h"
#include "platform/handles.h"
#include "platform/trace.h"

namespace qelm {
namespace shell {

namespace {

// Drivers are opened read-write, unshared, as existing devices; no handle outlives one exchange.
RawHandle OpenDriver(Context& ctx, const Char16* name) {
  return ctx.pf.createFile(name, kGenericRead | kGenericWrite, kShareNone, kOpenExisting, 0);
}

int SendWord(Context& ctx, const File& driver, uint32_t code, uint32_t word) {
  uint32_t returned = 0;
  return ctx.pf.deviceIoControl(driver.get(), code, &word, sizeof(word), NULL, 0, &returned);
}

// Sends one word to the power driver with the failure lines its callers share.
void SendPowerWord(Context& ctx, uint32_t code, uint32_t word, void (*onRefused)(Context&)) {
  const File pwr(ctx.pf, OpenDriver(ctx, kPowerDevice));
  if (!pwr.valid()) {
    Trace(ctx.pf, QTEXT("[QELMSHELL] CreateFile PWR fail \r\n"));
    return;
  }
  // A zero result is the refusal. The callback only traces which code was refused, since the open
  // failure above reads the same for both callers.
  if (SendWord(ctx, pwr, code, word) == 0) onRefused(ctx);
}

void TraceOsUpdateModeRefused(Context& ctx) {
  Trace(ctx.pf, QTEXT("[QELMSHELL] DeviceIoControl PWR SET_OS_UPDATE_MODE fail \r\n"));
}

void TraceAppExecuteRefused(Context& ctx) {
  Trace(ctx.pf, QTEXT("[QELMSHELL] DeviceIoControl PWR SET_APP_EXECUTE_FLAG fail \r\n"));
}

}  // namespace

int DevicePowerControl(Context& ctx, int32_t device, int32_t control) {
  // The device number goes above the low eight bits and control fills those: device 2 with control
  // 1 gives 0x0201. A control above 0xFF would run into the device number.
  const uint32_t command = static_cast<uint32_t>(control) | (static_cast<uint32_t>(device) << 8);
  Trace8(ctx.pf, "device = %xh, control = %xh\r\n", device, control);

  const File qkp(ctx.pf, OpenDriver(ctx, kPeripheralDevice));
  if (!qkp.valid()) return 0;
  if (SendWord(ctx, qkp, IOCTL_POWER_CONTROL, command) == 0) {
    Trace8(ctx.pf, "deviceio POWER control fail\r\n");
    return 0;
  }
  // Reset follows only an accepted power command and takes the bare device number. A refusal here
  // returns 0 although the power command has already gone through.
  if (SendWord(ctx, qkp, IOCTL_RESET_CONTROL, static_cast<uint32_t>(device)) == 0) {
    Trace8(ctx.pf, "deviceio RESET control fail\r\n");
    return 0;
  }
  return 1;
}

void SetOsUpdateMode(Context& ctx, int on) {
  SendPowerWord(ctx, SET_OS_UPDATE_MODE, on != 0 ? UPDATE_MODE_MARKER : 0u,
                TraceOsUpdateModeRefused);
}

void RequestReboot(Context& ctx) {
  const File pwr(ctx.pf, OpenDriver(ctx, kPowerDevice));
  if (!pwr.valid()) return;
  // What the driver answers does not change what the boot does next.
  SendWord(ctx, pwr, PWR_IOCTL_REBOOT, 1);
}

void QueryBootKey(Context& ctx) {
  const File pwr(ctx.pf, OpenDriver(ctx, kPowerDevice));
  if (!pwr.valid()) {
    Trace(ctx.pf, QTEXT("[QELMSHELL] CreateFile PWR fail \r\n"));
    return;
  }
  uint32_t returned = 0;
  // The driver writes its answer straight into the shared state, so the size passed is that of the
  // field itself.
  if (ctx.pf.deviceIoControl(pwr.get(), PWR_IOCTL_GET_BOOT_KEY_STATUS, NULL, 0,
                             &ctx.st.g_ucBootKeyStat, sizeof(ctx.st.g_ucBootKeyStat),
                             &returned) == 0) {
    Trace(ctx.pf, QTEXT("[QELMSHELL] DeviceIoControl PWR PWR_IOCTL_GET_BOOT_KEY_STATUS fail \r\n"));
  }
}

void ReportAppExecute(Context& ctx, uint32_t appStartedWord) {
  SendPowerWord(ctx, SET_APP_EXECUTE_FLAG, appStartedWord, TraceAppExecuteRefused);
}

}  // namespace shell
}  // namespace qelm
