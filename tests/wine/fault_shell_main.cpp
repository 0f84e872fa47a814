// qelmshell_faults.exe: qelmshell.exe with a fault plan between the shell and the real platform,
// taken from the environment variable QELM_FAULTS (see fault_platform.h). Like qelmshell.exe it
// copies the trace into QELMSHELL_TRACE_FILE when that is set.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "fault_platform.h"
#include "platform/win32/win32_platform.h"
#include "shell/boot_sequence.h"

namespace {

std::string Environment(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD len = GetEnvironmentVariableW(name, value, 4096);
  if (len == 0 || len >= 4096) return {};
  std::string out;
  for (DWORD i = 0; i < len; ++i)
    out.push_back(value[i] < 0x80 ? static_cast<char>(value[i]) : '?');
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  qelm::win32::Win32Platform real;
  wchar_t trace[MAX_PATH] = {};
  const DWORD len = GetEnvironmentVariableW(L"QELMSHELL_TRACE_FILE", trace, MAX_PATH);
  if (len > 0 && len < MAX_PATH) real.TeeDebugOutput(trace);

  std::vector<qelm::wine::FaultEntry> plan;
  std::string error;
  if (!qelm::wine::ParseFaultPlan(Environment(L"QELM_FAULTS"), &plan, &error)) {
    const qelm::wine::Text line(error.begin(), error.end());
    real.outputDebugString((QTEXT("qelmshell_faults: ") + line + QTEXT("\r\n")).c_str());
    return 2;
  }
  qelm::wine::FaultPlatform platform(real, std::move(plan));
  auto state = std::make_unique<qelm::ShellState>();
  qelm::Context ctx{platform, *state};
  qelm::shell::QelmShellMain(ctx);
  return 0;
}
