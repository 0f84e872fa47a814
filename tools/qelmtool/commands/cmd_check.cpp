// qelmtool check: judges an update folder exactly as the shell would, with the shell's routines.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "qelmtool/check/update_check.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/json_document.h"
#include "qelmtool/package/package_fault_json.h"
#include "qelmtool/package/package_signing.h"

namespace qelm::tool {

namespace {

// Turns one run of the package check into text or a JSON object and an exit code. CmdCheck parses
// the command line, lets CheckUpdateFolder fill a CheckReport with steps, notes and faults, and
// hands the report to PrintText or ReportJson. The judging is done in CheckUpdateFolder; the code
// here only reads the report, and in both outputs an empty fault list is what makes the verdict
// good.
constexpr char kCommand[] = "check";

void PrintText(const std::string& folder, const std::string& device, const CheckReport& report) {
  // The joined string is a temporary that lives until the printf call is over, so its c_str() is
  // still valid while it is printed.
  std::printf("check of %s%s\n\n", folder.c_str(),
              device.empty() ? "" : (" against the device " + device).c_str());
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  if (!report.notes.empty()) {
    std::printf("\nnotes:\n");
    for (const std::string& n : report.notes) std::printf("  - %s\n", n.c_str());
  }
  // Any fault decides the verdict, and the return keeps the "no fault" line below from following
  // it. One fault prints "1 fault", two print "2 faults".
  if (!report.faults.empty()) {
    std::printf("\nfaults:\n");
    for (const CheckFault& f : report.faults) std::printf("  - %s\n", f.what.c_str());
    std::printf("\nverdict: %zu fault%s; do not put this package on %s\n", report.faults.size(),
                report.faults.size() == 1 ? "" : "s", device.empty() ? "a device" : "this device");
    return;
  }
  std::printf("\nverdict: no fault; %s would apply this package as described\n",
              device.empty() ? "a device" : "this device");
}

nlohmann::ordered_json ReportJson(const std::string& folder, const std::string& device,
                                  const CheckReport& report) {
  nlohmann::ordered_json j = JsonDocument("check", !report.faults.empty());
  j["folder"] = folder;
  j["device"] = device.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(device);
  j["faults"] = FaultsJson(report.faults);
  j["notes"] = report.notes;
  j["steps"] = report.lines;
  return j;
}

struct CheckOptions {
  std::string folder;
  std::string device;
  std::vector<std::string> keyFiles;
  bool asJson = false;
};

int Run(const CheckOptions& o) {
  std::vector<CheckKey> keys;
  std::string error;
  for (const std::string& f : o.keyFiles) {
    CheckKey k{};
    if (!ReadPublicKeyFile(f, &k.key, &error)) return Fail(kCommand, error, kExitUsage);
    k.source = f;
    keys.push_back(k);
  }
  CheckReport report;
  const std::optional<std::filesystem::path> on =
      o.device.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.device);
  if (!CheckUpdateFolder(o.folder, on, keys, &report, &error))
    return Fail(kCommand, error, kExitUsage);
  if (o.asJson) {
    std::cout << ReportJson(o.folder, o.device, report).dump(2) << "\n";
  } else {
    PrintText(o.folder, o.device, report);
  }
  return report.faults.empty() ? 0 : 1;
}

}  // namespace

CommandRun SetUpCheck(CLI::App& app) {
  app.description(
      "Judges an update folder as the shell would: the shell's own routines run over a throwaway "
      "simulated device that holds the package, and the command tells which files a device would "
      "choose and why, what it would check, write and replace. With --device, the throwaway "
      "device is a copy of that device, so that its bad blocks, missing drivers, TOC and files "
      "are taken into account (nothing is booted and the device itself is left as it is). Exit 1 "
      "when it finds a fault.");
  auto o = std::make_shared<CheckOptions>();
  app.add_option("FOLDER", o->folder,
                 "the update folder (what goes into \\flashdisk\\TX90R-Update)")
      ->required();
  app.add_option("--device", o->device,
                 "judge the package against this device folder's state (and its update keys)")
      ->type_name("DIR");
  app.add_option("--key", o->keyFiles,
                 "judge the package's signature (SHA256.sig) against this public key (KEY.pub); "
                 "may be given more than once")
      ->type_name("KEY.pub");
  app.add_flag("--json", o->asJson,
               "print one JSON object (verdict, faults with the part of the package each lies "
               "in, notes, steps) instead of text");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
