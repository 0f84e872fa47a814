// The thin layer over the power driver "PWR1:" and the peripheral power driver "QKP1:".
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace shell {

int DevicePowerControl(Context& ctx, int32_t device, int32_t control);
void SetOsUpdateMode(Context& ctx, int on);
void RequestReboot(Context& ctx);
// The boot-key query: fills g_ucBootKeyStat when the driver answers.
void QueryBootKey(Context& ctx);
// The application-started report.
void ReportAppExecute(Context& ctx, uint32_t appStartedWord);

}  // namespace shell
}  // namespace qelm
