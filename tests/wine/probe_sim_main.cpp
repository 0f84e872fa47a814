// The platform probe over the simulated device in the folder given as the only argument; the
// report goes to standard output, followed by the violations the simulation saw.
#include <cstdio>
#include <string>

#include "platform_probe.h"
#include "sim/sim_device.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qelm_platform_probe_sim DEVICE_DIR\n");
    return 2;
  }
  std::string error;
  auto session = qelm::sim::Session::Open(argv[1], {}, &error);
  if (!session) {
    std::fprintf(stderr, "qelm_platform_probe_sim: %s\n", error.c_str());
    return 2;
  }
  std::string report = qelm::wine::RunPlatformProbe(session->platform());
  session->Finish();
  for (const std::string& v : session->violations()) report += "violation: " + v + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
