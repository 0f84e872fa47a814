// The platform probe (src/probe) over the simulated device in the folder given as the only
// argument, with a flash disk made for it when the device has none; the report it writes goes to
// standard output, followed by the violations the simulation saw.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "probe/platform_probe.h"
#include "sim/boot/boot_run.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qelm_platform_probe_sim DEVICE_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir / "fs" / "flashdisk", ec);
  std::string error;
  const std::unique_ptr<qelm::boot::BootRun> run = qelm::boot::BootRun::Open(dir, {}, &error);
  if (run == nullptr) {
    std::fprintf(stderr, "qelm_platform_probe_sim: %s\n", error.c_str());
    return 2;
  }
  {
    qelm::Context& ctx = run->ctx();
    qelm::probe::Report report(ctx.pf);
    run->OnDeviceStack([&] { qelm::probe::Observe(ctx, report); });
    if (qelm::probe::WriteReport(ctx.pf, report) == 0) {
      std::fprintf(stderr, "qelm_platform_probe_sim: the probe could not write its report\n");
      return 2;
    }
  }
  const std::vector<std::string>& violations = run->Finish().violations;
  std::ifstream in(dir / "fs" / "flashdisk" / "qelmprobe.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string report = text.str();
  for (const std::string& v : violations) report += "violation: " + v + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
