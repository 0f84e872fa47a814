// The thin layer over the power driver "PWR1:", the peripheral power driver "QKP1:" and
// process start.
#pragma once

#include <cstdint>

#include "core/shell_state.h"

namespace qelm::shell {

inline constexpr char16_t kPowerDevice[] = u"PWR1:";
inline constexpr char16_t kPeripheralDevice[] = u"QKP1:";

inline constexpr std::uint32_t PWR_IOCTL_GET_BOOT_KEY_STATUS = 0x235;
inline constexpr std::uint32_t PWR_IOCTL_REBOOT = 0x237;
inline constexpr std::uint32_t SET_APP_EXECUTE_FLAG = 0x305;
inline constexpr std::uint32_t SET_OS_UPDATE_MODE = 0x415;
inline constexpr std::uint32_t IOCTL_POWER_CONTROL = 0x4E4C;
inline constexpr std::uint32_t IOCTL_RESET_CONTROL = 0x4E54;

int DevicePowerControl(Context& ctx, std::int32_t device, std::int32_t control);
void SetOsUpdateMode(Context& ctx, int on);
void RequestReboot(Context& ctx);
int FileOpenable(Context& ctx, const char16_t* path);
int RunProcess(Context& ctx, const char16_t* path, const char16_t* commandLine);
// The boot-key query: fills g_ucBootKeyStat when the driver answers.
void QueryBootKey(Context& ctx);
// The application-started report.
void ReportAppExecute(Context& ctx, std::uint32_t appStartedWord);

}  // namespace qelm::shell
