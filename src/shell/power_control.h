// The thin layer over the power driver "PWR1:", the peripheral power driver "QKP1:" and
// process start.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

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
