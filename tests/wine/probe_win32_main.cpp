// The platform probe over the real Win32 platform; the report goes to standard output. It first
// checks the bridge between the API's copy-progress routine and the interface's, which wine never
// calls (its file copy reports no progress): a failure there ends the probe with exit code 1.
#include <cstdio>
#include <string>

#include "platform/win32/copy_progress_relay.h"
#include "platform/win32/win32_platform.h"
#include "platform_probe.h"

namespace {

struct Seen {
  std::int64_t v[4] = {};
  std::uint32_t number = 0, reason = 0;
  qelm::pf::RawHandle source = 0, target = 0;
};

std::uint32_t Record(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                     std::uint32_t number, std::uint32_t reason, qelm::pf::RawHandle source,
                     qelm::pf::RawHandle target, void* context) {
  auto* seen = static_cast<Seen*>(context);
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

bool RelayPassesEverything() {
  using qelm::pf::win32::ProgressRelay;
  Seen seen;
  ProgressRelay relay{Record, &seen};
  LARGE_INTEGER a, b, c, d;
  a.QuadPart = 0x100000001LL;  // high words set: nothing may be cut to 32 bits
  b.QuadPart = 0x200000002LL;
  c.QuadPart = 0x300000003LL;
  d.QuadPart = 0x400000004LL;
  const DWORD r = qelm::pf::win32::RelayCopyProgress(
      a, b, c, d, 5, 1, reinterpret_cast<HANDLE>(0x70), reinterpret_cast<HANDLE>(0x80), &relay);
  return r == 0x5A && seen.v[0] == a.QuadPart && seen.v[1] == b.QuadPart &&
         seen.v[2] == c.QuadPart && seen.v[3] == d.QuadPart && seen.number == 5 &&
         seen.reason == 1 && seen.source == 0x70 && seen.target == 0x80;
}

}  // namespace

int main() {
  if (!RelayPassesEverything()) {
    std::fprintf(stderr, "copy-progress relay does not pass its arguments through\n");
    return 1;
  }
  qelm::pf::win32::Win32Platform platform;
  const std::string report = qelm::wine::RunPlatformProbe(platform);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
