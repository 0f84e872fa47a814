// qelmshell: one boot of the shell against a simulated device folder.
//
// Exit codes: 0 after a boot that ran to its end (whatever the shell's own steps made of it),
// 2 when the device folder or its configuration is unusable or the command line is wrong,
// 3 when the fault plan cut the power.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/cli_parse.h"
#include "sim/boot/boot_run.h"

namespace {

// The few lines --quiet prints: what a firmware engineer looks at first after a boot.
void PrintSummary(const qelm::boot::BootRecord& boot) {
  std::vector<std::string> cues;
  std::vector<std::string> started;
  bool reboot = false;
  std::string cutBefore;
  for (const qelm::sim::Event& e : boot.events) {
    const nlohmann::json j = nlohmann::json::parse(e.json, nullptr, false);
    if (j.is_discarded()) continue;
    if (e.kind == "sound") {
      std::string path = j.value("path", "");
      const std::size_t slash = path.find_last_of("\\/");
      if (slash != std::string::npos) path = path.substr(slash + 1);
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
        path.resize(path.size() - 4);
      }
      cues.push_back(path + (j.value("exists", false) ? "" : " (missing)"));
    } else if (e.kind == "process" && j.value("ok", false)) {
      started.push_back(j.value("path", ""));
    } else if (e.kind == "ioctl" && j.value("code", "") == "PWR_IOCTL_REBOOT" &&
               j.value("ok", false)) {
      reboot = true;
    } else if (e.kind == "power_cut") {
      cutBefore = j.value("op", "");
    }
  }
  auto join = [](const std::vector<std::string>& v) {
    if (v.empty()) return std::string("none");
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
  };
  std::printf("cues: %s\n", join(cues).c_str());
  std::printf("reboot requested: %s\n", reboot ? "yes" : "no");
  std::printf("started: %s\n", join(started).c_str());
  std::printf("violations: %zu\n", boot.violations.size());
  std::printf("ops: %llu\n", static_cast<unsigned long long>(boot.ops));
  if (boot.powerCut) std::printf("power cut before: %s\n", cutBefore.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"One boot of the shell against the simulated device in DIR.", "qelmshell"};
  std::string device;
  bool realtime = false;
  bool quiet = false;
  app.add_option("--device", device, "the device folder (make one with: qelmtool init DIR)")
      ->required();
  app.add_flag("--realtime", realtime, "pauses really take their time");
  app.add_flag("--quiet", quiet, "print only a short summary instead of the trace");
  if (std::optional<int> code = qelm::tool::ParseArguments(app, "qelmshell", argc, argv)) {
    return *code;
  }

  qelm::sim::RunOptions options;
  options.realtime = realtime;
  options.echoTrace = !quiet;
  options.showBraille = !quiet;
  std::string error;
  std::unique_ptr<qelm::boot::BootRun> run = qelm::boot::BootRun::Open(device, options, &error);
  if (!run) {
    std::cerr << "qelmshell: " << error << "\n";
    return 2;
  }
  run->RunShell();
  const qelm::boot::BootRecord& boot = run->Finish();
  if (quiet) PrintSummary(boot);
  for (const std::string& v : boot.violations) {
    std::cerr << "violation: " << v << "\n";
  }
  return boot.powerCut ? 3 : 0;
}
