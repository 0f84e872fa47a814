// qelmprobe.exe: the platform probe over the real platform. Started by hand on a device (or under
// wine), it records what the platform answers into \flashdisk\qelmprobe.txt and changes nothing
// else; `qelmtool probe-compare` holds that file against the simulation. It first checks the
// bridge between the API's copy-progress routine and the interface's, which the probe's copies
// cannot show where the platform never calls the routine (wine): a broken bridge is recorded and
// ends the probe with exit code 1. Exit code 2: the report could not be written.
#include <windows.h>

#include <new>

#include "core/shell_state.h"
#include "platform/handles.h"
#include "platform/win32/copy_progress_relay.h"
#include "platform/win32/win32_platform.h"
#include "probe/platform_probe.h"

namespace {

struct Seen {
  Seen() : number(0), reason(0), source(0), target(0) {
    for (int i = 0; i < 4; ++i) v[i] = 0;
  }
  qelm::int64_t v[4];
  qelm::uint32_t number;
  qelm::uint32_t reason;
  qelm::RawHandle source;
  qelm::RawHandle target;
};

qelm::uint32_t Record(qelm::int64_t a, qelm::int64_t b, qelm::int64_t c, qelm::int64_t d,
                      qelm::uint32_t number, qelm::uint32_t reason, qelm::RawHandle source,
                      qelm::RawHandle target, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  seen->v[0] = a;
  seen->v[1] = b;
  seen->v[2] = c;
  seen->v[3] = d;
  seen->number = number;
  seen->reason = reason;
  seen->source = source;
  seen->target = target;
  return 0x5A;
}

// Every count with its high word set, so that nothing may be cut to 32 bits on the way.
LARGE_INTEGER Count(DWORD high, DWORD low) {
  LARGE_INTEGER v;
  v.HighPart = static_cast<LONG>(high);
  v.LowPart = low;
  return v;
}

bool RelayPassesEverything() {
  using qelm::win32::ProgressRelay;
  Seen seen;
  ProgressRelay relay = {Record, &seen};
  const LARGE_INTEGER a = Count(1, 1);
  const LARGE_INTEGER b = Count(2, 2);
  const LARGE_INTEGER c = Count(3, 3);
  const LARGE_INTEGER d = Count(4, 4);
  const DWORD r = qelm::win32::RelayCopyProgress(a, b, c, d, 5, 1, reinterpret_cast<HANDLE>(0x70),
                                                 reinterpret_cast<HANDLE>(0x80), &relay);
  return r == 0x5A && seen.v[0] == a.QuadPart && seen.v[1] == b.QuadPart &&
         seen.v[2] == c.QuadPart && seen.v[3] == d.QuadPart && seen.number == 5 &&
         seen.reason == 1 && seen.source == 0x70 && seen.target == 0x80;
}

int RunProbe() {
  qelm::win32::Win32Platform platform;
  const bool relayOk = RelayPassesEverything();
  // The run's state, for the flash routines the probe shares with the shell; on the heap rather
  // than on the small stack of the device's main thread.
  qelm::HeapBlock block(platform, sizeof(qelm::ShellState));
  qelm::probe::Report report(platform);
  if (!block.valid() || !report.valid()) {
    platform.outputDebugString(QTEXT("qelmprobe: no memory for the report \r\n"));
    return 2;
  }
  qelm::ShellState* state = new (block.bytes()) qelm::ShellState;
  {
    qelm::Context ctx = {platform, *state};
    qelm::probe::Observe(ctx, report);
  }
  state->~ShellState();
  // Recorded only when broken, so that a report of a sound platform has the facts the
  // simulation has, and no more.
  if (!relayOk) report.Line("copy progress relay", "does not pass its arguments through");
  if (qelm::probe::WriteReport(platform, report) == 0) {
    platform.outputDebugString(QTEXT("qelmprobe: cannot write \\flashdisk\\qelmprobe.txt \r\n"));
    return 2;
  }
  platform.outputDebugString(QTEXT("qelmprobe: report written to \\flashdisk\\qelmprobe.txt \r\n"));
  return relayOk ? 0 : 1;
}

}  // namespace

#ifdef UNDER_CE
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return RunProbe();
}
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return RunProbe();
}
#endif
