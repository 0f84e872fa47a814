// qelmshell.exe: one boot of the shell over the real platform. The system starts it once at every
// boot, with no argument that the shell uses; it creates no window.
#include <windows.h>

#include "core/shell_state.h"
#include "platform/win32/update_key_table.h"
#include "platform/win32/win32_platform.h"
#include "shell/boot_sequence.h"

namespace {

#ifndef UNDER_CE
// Under test the debug output is hard to reach, so QELMSHELL_TRACE_FILE may name a file that
// receives a copy of every line. Windows CE has no environment, so the device never does this.
void TeeTraceFromEnvironment(qelm::win32::Win32Platform& platform) {
  qelm::Char16 path[qelm::kMaxPath];
  path[0] = 0;
  const DWORD len = GetEnvironmentVariableW(QTEXT("QELMSHELL_TRACE_FILE"), path, qelm::kMaxPath);
  if (len == 0 || len >= qelm::kMaxPath) return;
  platform.TeeDebugOutput(path);
}
#endif

int RunShell() {
  // The run's one record is static, as a program's globals are: nothing has to be allocated
  // before the boot, so no refused allocation can keep the peripherals dark and the main
  // application unstarted, and the record takes nothing of the main thread's small stack. The
  // platform is made first, so that at exit it outlives the record, whose handles it closes. It
  // holds the update keys the build trusts; packages are held to them (none: taken as they are).
  static qelm::win32::Win32Platform platform(qelm::win32::kUpdateKeyTable,
                                             qelm::win32::kUpdateKeyCount);
#ifndef UNDER_CE
  TeeTraceFromEnvironment(platform);
#endif
  static qelm::ShellState state;
  qelm::Context ctx = {platform, state};
  qelm::shell::QelmShellMain(ctx);
  return 0;
}

}  // namespace

#ifdef UNDER_CE
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return RunShell();
}
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return RunShell();
}
#endif
