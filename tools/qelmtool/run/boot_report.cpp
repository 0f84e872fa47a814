/*
 * Turns the record of one boot into report lines, package faults and plain facts, and the TOC of a
 * device snapshot into a few lines of text. ReadBootOutcome first condenses the trace, events,
 * violation count and operation count into one outcome. SummarizeBoot then goes through that
 * outcome step by step, adding lines and, where something went wrong for the package, a fault
 * beside them, so the order of its steps is the order of the report. TocSummary stands apart from
 * this and needs only a snapshot.
 */
#include "qelmtool/run/boot_report.h"

#include <cstdio>
#include <cstring>

#include "common/boot_outcome.h"
#include "common/text_format.h"

namespace qelm::tool {

namespace {

constexpr std::size_t kBrailleShown = 6;  // lines shown at each end of a long progress

}  // namespace

// No step returns early, so a boot that was cut or refused still gets its cue, braille and start
// lines. One cause can give several faults: a refused package whose boot also plays the updatefail
// cue gets one for the refusal and one for the cue.
BootSummary SummarizeBoot(const boot::BootRecord& boot, bool packageHasBootloader) {
  const BootOutcome o = ReadBootOutcome(boot.trace, boot.events, boot.violations.size(), boot.ops);
  BootSummary out;
  out.braille = o.braille;
  auto fault = [&](const char* part, const std::string& what) {
    out.faults.push_back({part, "", what});
  };

  if (o.powerCut) {
    out.lines.push_back(
        Format("boot: the power was cut by the device's fault plan after %s "
               "mutating operations, before %s",
               Grouped(o.ops).c_str(), o.cutBefore.c_str()));
    fault(kPartDevice, "the power was cut during the boot (the device's own fault plan)");
  } else {
    out.lines.push_back(
        Format("boot: ran to its end, %s mutating operations", Grouped(o.ops).c_str()));
  }
  if (!o.refusal.empty()) {
    out.lines.push_back("package: refused by the device's update keys: " + o.refusal);
    fault(kPartSignature, "the device refused the package: " + o.refusal);
  }
  if (o.os == UpdateResult::kSucceeded) {
    out.lines.emplace_back("OS image: written and recorded in the TOC");
  } else if (o.os == UpdateResult::kFailed) {
    out.lines.push_back("OS image: not written: " + o.osReason);
    fault(kPartOsImage, "the OS image was not written: " + o.osReason);
  }
  // The bootloader is judged only when the boot reported a result for the OS image. If the package
  // carried a bootloader but the boot reported none, the else branch below still counts it as not
  // written, and an empty reason is told as the OS update not reaching it.
  if (o.os != UpdateResult::kNone &&
      (packageHasBootloader || o.bootloader != UpdateResult::kNone)) {
    if (o.bootloader == UpdateResult::kSucceeded) {
      out.lines.emplace_back("bootloader: written into blocks 0 to 4");
    } else {
      const std::string why =
          o.bootloaderReason.empty() ? "the OS update did not reach it" : o.bootloaderReason;
      out.lines.push_back("bootloader: not written: " + why);
      fault(kPartBootloader, "the package's bootloader was not written: " + why);
    }
  }
  if (o.app == UpdateResult::kSucceeded) {
    out.lines.emplace_back("application data: copied onto \\NAND and verified");
  } else if (o.app == UpdateResult::kFailed) {
    out.lines.push_back("application data: failed: " + o.appReason);
    fault(kPartAppData, "the application update failed: " + o.appReason);
  }
  out.lines.push_back("cues: " + Joined(o.cues));
  out.lines.push_back(std::string("reboot requested: ") + (o.rebootRequested ? "yes" : "no"));
  const std::vector<BrailleLine>& braille = out.braille;
  if (!braille.empty()) {
    out.lines.push_back(Format("braille: %s lines (the cells, then the text they stand for)",
                               Grouped(braille.size()).c_str()));
    for (std::size_t i = 0; i < braille.size(); ++i) {
      // Skips the middle of a long list by moving the index; the push below still runs in the same
      // pass. With 20 lines, 0 to 5 are shown, then "8 more", then i jumps from 6 to 14 and 14 to
      // 19 follow. Up to 12 lines are listed whole.
      if (braille.size() > 2 * kBrailleShown && i == kBrailleShown) {
        out.lines.push_back(
            Format("  ... %s more ...", Grouped(braille.size() - 2 * kBrailleShown).c_str()));
        i = braille.size() - kBrailleShown;
      }
      out.lines.push_back("  " + braille[i].cells + "  " + braille[i].text);
    }
  }
  out.lines.push_back("started: " +
                      (o.started.empty() ? std::string("nothing") : Joined(o.started)));
  for (const std::string& p : o.failed) {
    out.lines.push_back("start failed: " + p);
    fault(kPartDevice, "the start of " + p + " failed");
  }
  // This also holds for a boot whose power was cut before it started a program, so such a boot
  // gets this fault besides the one for the cut.
  if (o.started.empty()) {
    fault(kPartDevice, "no program was started: the device would not reach its application");
  }
  for (const std::string& c : o.cues) {
    if (c == "updatefail") {
      // The cue does not say which part failed, so the outcome decides: a refusal comes first,
      // then a failed application update, and what remains is put down to the OS image.
      fault(!o.refusal.empty()                 ? kPartSignature
            : o.app == UpdateResult::kFailed ? kPartAppData
                                             : kPartOsImage,
            "the device played its update-failure cue");
    }
    if (c == "firmware") fault(kPartOsImage, "the device refused the OS image (firmware cue)");
  }
  if (o.flash.has_value()) {
    out.lines.push_back(Format("flash: %s blocks erased, %s pages written, %s pages read",
                               Grouped(o.flash->blocksErased).c_str(),
                               Grouped(o.flash->pagesWritten).c_str(),
                               Grouped(o.flash->pagesRead).c_str()));
  }
  out.ops = o.ops;
  out.powerCut = o.powerCut;
  out.cues = o.cues;
  out.rebootRequested = o.rebootRequested;
  out.started = o.started;
  out.violations = boot.violations;
  for (const std::string& v : boot.violations) {
    out.lines.push_back("violation: " + v);
    fault(kPartDevice, "the simulated device reports a violation: " + v);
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
  // Four signature bytes and a terminating zero. Zero bytes inside the signature are kept by the
  // loop below, so a shorter one simply ends the text early.
  char sig[5] = {};
  std::memcpy(sig, &d.dwSignature, 4);
  for (char& c : sig) {
    // Bytes above 0x7E become '?' whether char is signed or not: as a negative value they fall
    // under the first test, otherwise under the second.
    if (c != 0 && (c < 0x20 || c > 0x7E)) c = '?';
  }
  out.push_back(Format("valid; OS slot 3: signature \"%s\", %u pages, load 0x%08X, jump 0x%08X",
                       sig, d.dwTtlSectors, d.dwLoadAddress, d.dwJumpAddress));
  const toc::BootCfg& c = s.toc.bootCfg;
  std::string serial;
  for (std::size_t i = 0; i < toc::kSerialDigits; ++i) {
    // Each byte holds a digit's value, not its character: 7 gives "7", while 0x37 is out of range
    // and gives "?".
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
