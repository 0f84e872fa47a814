#include "qelmtool/run/boot_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

#include "qelmtool/commands/tool_io.h"

namespace qelm::tool {

namespace {

using nlohmann::json;

constexpr std::size_t kBrailleShown = 6;  // lines shown at each end of a long progress

bool Contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

std::string Cue(std::string path) {
  const std::size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  const std::size_t dot = path.rfind(".wav");
  if (dot != std::string::npos) path = path.substr(0, dot);
  return path;
}

// "*...UpdateSystemImage -- 1": the procedure's own result, -1 when it did not run.
int UpdateResult(const std::vector<std::string>& trace) {
  for (const std::string& line : trace) {
    const std::size_t at = line.find("UpdateSystemImage -- ");
    if (at != std::string::npos) return std::atoi(line.c_str() + at + 21);
  }
  return -1;
}

// The first trace line that holds part, without its line break, for quoting it.
std::string FirstWith(const std::vector<std::string>& trace, const char* part) {
  for (const std::string& line : trace) {
    if (Contains(line, part)) return boot::WithoutLineEnd(line);
  }
  return {};
}

void DescribeBootloader(const boot::BootRecord& boot, BootSummary& out) {
  const std::vector<std::string>& t = boot.trace;
  if (!FirstWith(t, "WriteEBootImage -- return 1").empty()) {
    out.lines.push_back("bootloader: written into blocks 0 to 4");
    return;
  }
  std::string why;
  if (!FirstWith(t, "Is eboot update enabled? 0").empty() ||
      !FirstWith(t, "IOCTL_FMD_GET_EBOOT_UPDATE fail").empty()) {
    why = "the flash driver does not allow bootloader updates";
  } else if (!FirstWith(t, "Check CRC for Eboot Image File fail").empty()) {
    why = "its CRC check failed (" + FirstWith(t, "CheckCRCFile:") + ")";
  } else if (!FirstWith(t, "Write EBoot Image fail").empty()) {
    std::string detail = FirstWith(t, "good blocks before the TOC block");
    if (detail.empty()) detail = FirstWith(t, "WriteEBootImage: failed");
    if (detail.empty()) detail = FirstWith(t, "bad block");
    why = "the writer failed" + (detail.empty() ? std::string() : " (" + detail + ")");
  } else {
    why = "the OS update did not reach it";
  }
  out.lines.push_back("bootloader: not written: " + why);
  out.faults.push_back("the package's bootloader was not written: " + why);
}

}  // namespace

BootSummary SummarizeBoot(const boot::BootRecord& boot, bool packageHasBootloader) {
  BootSummary out;
  std::vector<std::string> cues;
  std::vector<std::string> braille;
  bool reboot = false;
  std::vector<std::string> programs;
  std::string nand;
  for (const sim::Event& e : boot.events) {
    const json j = json::parse(e.json, nullptr, false);
    if (j.is_discarded()) continue;
    if (e.kind == "sound") {
      cues.push_back(Cue(j.value("path", "")) + (j.value("exists", true) ? "" : " (file missing)"));
    } else if (e.kind == "braille") {
      braille.push_back(j.value("text", ""));
    } else if (e.kind == "ioctl" && j.value("code", "") == "PWR_IOCTL_REBOOT") {
      reboot = reboot || j.value("ok", false);
    } else if (e.kind == "process") {
      programs.push_back(j.value("path", "") + (j.value("ok", false) ? "" : " (failed)"));
    } else if (e.kind == "nand") {
      nand = Format("%s blocks erased, %s pages written, %s pages read",
                    Grouped(j.value("blocks_erased", 0ull)).c_str(),
                    Grouped(j.value("pages_written", 0ull)).c_str(),
                    Grouped(j.value("pages_read", 0ull)).c_str());
    }
  }

  out.lines.push_back(boot.powerCut ? "boot: the power was cut (the device's fault plan)"
                                    : Format("boot: ran to its end, %s mutating operations",
                                             Grouped(boot.ops).c_str()));
  if (boot.powerCut) out.faults.push_back("the power was cut during the boot");
  std::string cueLine;
  for (const std::string& c : cues) cueLine += (cueLine.empty() ? "" : ", ") + c;
  out.lines.push_back("cues: " + (cueLine.empty() ? std::string("none") : cueLine));
  out.lines.push_back(std::string("reboot requested: ") + (reboot ? "yes" : "no"));

  const int os = UpdateResult(boot.trace);
  if (os == 1) {
    out.lines.push_back("OS image: written and recorded in the TOC");
  } else if (os == 0) {
    std::string why = FirstWith(boot.trace, "upload fail");
    if (why.empty()) why = FirstWith(boot.trace, "Write NK Image fail");
    if (why.empty()) why = FirstWith(boot.trace, "Signature is not match");
    if (why.empty()) why = FirstWith(boot.trace, "ERROR");
    out.lines.push_back("OS image: not written" + (why.empty() ? std::string() : ": " + why));
    out.faults.push_back("the OS image was not written" +
                         (why.empty() ? std::string() : ": " + why));
  }
  if (os >= 0 && packageHasBootloader) DescribeBootloader(boot, out);

  if (!braille.empty()) {
    out.lines.push_back(Format("braille: %zu lines", braille.size()));
    for (std::size_t i = 0; i < braille.size(); ++i) {
      if (braille.size() > 2 * kBrailleShown && i == kBrailleShown) {
        out.lines.push_back(Format("  ... %zu more ...", braille.size() - 2 * kBrailleShown));
        i = braille.size() - kBrailleShown;
      }
      out.lines.push_back("  " + braille[i]);
    }
  }
  for (const std::string& p : programs) out.lines.push_back("started: " + p);
  if (programs.empty()) {
    out.lines.push_back("started: nothing");
    out.faults.push_back("no program was started: the device would not reach its application");
  }
  for (const std::string& p : programs) {
    if (Contains(p, "(failed)")) out.faults.push_back("the start of " + p);
  }
  for (const std::string& c : cues) {
    if (c == "updatefail") out.faults.push_back("the device played its update-failure cue");
    if (c == "firmware") out.faults.push_back("the device refused the OS image (firmware cue)");
  }
  if (!nand.empty()) out.lines.push_back("flash: " + nand);
  for (const std::string& v : boot.violations) {
    out.lines.push_back("violation: " + v);
    out.faults.push_back("the simulated device reports a violation: " + v);
  }
  return out;
}

std::vector<std::string> TocSummary(const DeviceSnapshot& s) {
  std::vector<std::string> out;
  if (!s.tocValid) {
    out.push_back("not valid: the shell builds a default TOC in its place at the next OS update");
    return out;
  }
  const toc::ImageDescriptor& d = s.toc.id[toc::kNkSlot];
  char sig[5] = {};
  std::memcpy(sig, &d.dwSignature, 4);
  for (char& c : sig) {
    if (c != 0 && (c < 0x20 || c > 0x7E)) c = '?';
  }
  out.push_back(Format("valid; OS slot 3: signature \"%s\", %u pages, load 0x%08X, jump 0x%08X",
                       sig, d.dwTtlSectors, d.dwLoadAddress, d.dwJumpAddress));
  const toc::BootCfg& c = s.toc.bootCfg;
  std::string serial;
  for (std::size_t i = 0; i < toc::kSerialDigits; ++i) {
    const std::uint8_t v = c.DeviceSerial[toc::kSerialDigitsOffset + i];
    serial.push_back(v <= 9 ? static_cast<char>('0' + v) : '?');
  }
  std::uint8_t mac[6];
  std::memcpy(mac, c.MacAddress, sizeof mac);
  out.push_back(Format("serial %s, MAC %02X:%02X:%02X:%02X:%02X:%02X", serial.c_str(), mac[0],
                       mac[1], mac[2], mac[3], mac[4], mac[5]));
  return out;
}

}  // namespace qelm::tool
