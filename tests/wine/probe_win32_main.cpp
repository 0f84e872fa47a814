// The platform probe over the real Win32 platform; the report goes to standard output.
#include <cstdio>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform_probe.h"

int main() {
  qelm::pf::win32::Win32Platform platform;
  const std::string report = qelm::wine::RunPlatformProbe(platform);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
