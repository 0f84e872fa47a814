// The thin layer over the power driver "PWR1:", the peripheral power driver "QKP1:" and
// process start.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

const Char16 kPowerDevice[] = QTEXT("PWR1:");
const Char16 kPeripheralDevice[] = QTEXT("QKP1:");

const uint32_t PWR_IOCTL_GET_BOOT_KEY_STATUS = 0x235;
const uint32_t PWR_IOCTL_REBOOT = 0x237;
const uint32_t SET_APP_EXECUTE_FLAG = 0x305;
const uint32_t SET_OS_UPDATE_MODE = 0x415;
const uint32_t IOCTL_POWER_CONTROL = 0x4E4C;
const uint32_t IOCTL_RESET_CONTROL = 0x4E54;

int DevicePowerControl(Context& ctx, int32_t device, int32_t control);
void SetOsUpdateMode(Context& ctx, int on);
void RequestReboot(Context& ctx);
int FileOpenable(Context& ctx, const Char16* path);
int RunProcess(Context& ctx, const Char16* path, const Char16* commandLine);
// The boot-key query: fills g_ucBootKeyStat when the driver answers.
void QueryBootKey(Context& ctx);
// The application-started report.
void ReportAppExecute(Context& ctx, uint32_t appStartedWord);

}  // namespace shell
}  // namespace qelm
