/*
 * Turns the outcome of one boot into report lines, a list of faults and the plain facts for
 * machine output. SummarizeBoot goes through the outcome in a fixed order, from power and package
 * through the updates, cues and braille to programs, flash and violations, adding a line and,
 * where something went wrong, a fault beside it. The options decide what counts as a fault, so the
 * same outcome can be clean in one setting and faulty in another. The faults are filtered last,
 * once they have all been gathered.
 */
#include "qelmtool/report/boot_report.h"

#include <cstdio>

#include "common/boot_outcome.h"
#include "common/text_format.h"

namespace qelm::tool {

namespace {

constexpr std::size_t kBrailleShown = 6;  // lines shown at each end of a long progress

}  // namespace

BootSummary SummarizeBoot(const BootOutcome& o, const std::vector<std::string>& violations,
                          const SummaryOptions& options) {
  BootSummary out;
  out.braille = o.braille;
  // Adds a fault only; the callers push the matching report line themselves, since the two are
  // often worded differently and some faults have no line of their own.
  auto fault = [&](FaultCode code, const char* part, const std::string& what) {
    out.faults.push_back({code, part, "", what});
  };

  // Both conditions are needed. A cut nobody asked for is a fault of the device, and a cut that
  // was asked for but did not happen falls through to the line for a boot that ran to its end.
  if (o.powerCut && options.cutAsked) {
    out.lines.push_back(
        Format("boot: the power was cut, as asked, after %s mutating operations, "
               "before %s",
               Grouped(o.ops).c_str(), o.cutBefore.c_str()));
  } else if (o.powerCut) {
    out.lines.push_back(
        Format("boot: the power was cut by the device's fault plan after %s "
               "mutating operations, before %s",
               Grouped(o.ops).c_str(), o.cutBefore.c_str()));
    fault("power-cut", kPartDevice,
          "the power was cut during the boot (the device's own fault plan)");
  } else {
    out.lines.push_back(
        Format("boot: ran to its end, %s mutating operations", Grouped(o.ops).c_str()));
  }
  // A refusal is kept apart from the results below, because a refused package may leave both
  // updates at kNone. The check for nothing to apply relies on refusal being empty for that
  // reason.
  if (!o.refusal.empty()) {
    out.lines.push_back("package: refused by the device's update keys: " + o.refusal);
    fault("package-refused", kPartSignature, "the device refused the package: " + o.refusal);
  }
  if (o.os == UpdateResult::kSucceeded) {
    out.lines.emplace_back("OS image: written and recorded in the TOC");
  } else if (o.os == UpdateResult::kInPlace) {
    out.lines.emplace_back(
        "OS image: already in place in the flash and the TOC, nothing written, no reboot asked");
  } else if (o.os == UpdateResult::kFailed) {
    out.lines.push_back("OS image: not written: " + o.osReason);
    fault("os-image-not-written", kPartOsImage, "the OS image was not written: " + o.osReason);
  }
  // The bootloader is mentioned only when the OS update has a result, and then only if the package
  // carried one or the boot reports on it. An OS-only package thus gets no bootloader line or
  // fault.
  if (o.os != UpdateResult::kNone &&
      (options.packageHasBootloader || o.bootloader != UpdateResult::kNone)) {
    if (o.bootloader == UpdateResult::kSucceeded) {
      out.lines.emplace_back("bootloader: written into blocks 0 to 4");
    } else if (o.bootloader == UpdateResult::kInPlace) {
      out.lines.emplace_back("bootloader: already in place in blocks 0 to 4, nothing written");
    } else {
      // This branch takes kNone as well as kFailed. With kNone and no reason, the package had a
      // bootloader but the OS update ended before it was tried, and that is still a fault because
      // the package was not fully applied.
      const std::string why =
          o.bootloaderReason.empty() ? "the OS update did not reach it" : o.bootloaderReason;
      out.lines.push_back("bootloader: not written: " + why);
      fault("bootloader-not-written", kPartBootloader,
            "the package's bootloader was not written: " + why);
    }
  }
  // Neither update began in a boot that ran to its end: the shell found no OS image and no
  // APP_DATA in the folder. A package the device refused for its signature had something to
  // apply; that it was not applied is told by the refusal.
  if (!o.powerCut && !options.recovery && o.refusal.empty() && o.os == UpdateResult::kNone &&
      o.app == UpdateResult::kNone) {
    out.lines.emplace_back("update: nothing to apply");
    fault("nothing-to-apply", kPartPackage, kNothingToApply);
  }
  // Other results, kNone among them, add no line here; a package without application data is not a
  // fault by itself.
  if (o.app == UpdateResult::kSucceeded) {
    out.lines.emplace_back("application data: copied onto \\NAND and verified");
  } else if (o.app == UpdateResult::kFailed) {
    out.lines.push_back("application data: failed: " + o.appReason);
    fault("application-update-failed", kPartAppData,
          "the application update failed: " + o.appReason);
  }
  out.lines.push_back("cues: " + Joined(o.cues));
  out.lines.push_back(std::string("reboot requested: ") + (o.rebootRequested ? "yes" : "no"));
  const std::vector<BrailleLine>& braille = out.braille;
  if (!braille.empty()) {
    out.lines.push_back(Format("braille: %s lines (the cells, then the text they stand for)",
                               Grouped(braille.size()).c_str()));
    for (std::size_t i = 0; i < braille.size(); ++i) {
      // Skips the middle of a long list. With 20 lines, 0 to 5 are shown, then "8 more" is printed
      // at i = 6, i jumps to 14, and the push below shows 14 to 19. With 12 lines or fewer nothing
      // is skipped.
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
  // Failed starts are separate from started: a boot can have both, and each failed program gets
  // its own line and fault.
  for (const std::string& p : o.failed) {
    out.lines.push_back("start failed: " + p);
    fault("program-start-failed", kPartDevice, "the start of " + p + " failed");
  }
  if (o.started.empty()) {
    fault("no-program-started", kPartDevice,
          "no program was started: the device would not reach its application");
  }
  for (const std::string& c : o.cues) {
    if (c == "updatefail") {
      // The cue does not say which part failed, so the part is picked by precedence: a refusal
      // points to the signature, then a failed application update to its data, and whatever is
      // left to the OS image. This fault comes in addition to the specific one recorded above.
      fault("failure-cue",
            !o.refusal.empty()               ? kPartSignature
            : o.app == UpdateResult::kFailed ? kPartAppData
                                             : kPartOsImage,
            "the device played its update-failure cue");
    }
    if (c == "firmware") {
      fault("os-image-refused", kPartOsImage, "the device refused the OS image (firmware cue)");
    }
  }
  // flash is optional; without the counters the line is left out rather than printed with zeros.
  if (o.flash.has_value()) {
    out.lines.push_back(Format("flash: %s blocks erased, %s pages written, %s pages read",
                               Grouped(o.flash->blocksErased).c_str(),
                               Grouped(o.flash->pagesWritten).c_str(),
                               Grouped(o.flash->pagesRead).c_str()));
  }
  // The fields repeat what the lines say as values, so that a consumer need not parse the text.
  out.ops = o.ops;
  out.powerCut = o.powerCut;
  out.cutBefore = o.cutBefore;
  out.cues = o.cues;
  out.rebootRequested = o.rebootRequested;
  out.started = o.started;
  out.violations = violations;
  // Violations are kept in three forms. After a cut that was asked for, the clearing below empties
  // only the faults, so the lines and out.violations still show them.
  for (const std::string& v : violations) {
    out.lines.push_back("violation: " + v);
    fault("device-rule-broken", kPartDevice, "the simulated device reports a violation: " + v);
  }
  // A boot cut on purpose is unfinished by design: what it left is judged after the recovery
  // boot, not here.
  if (options.cutAsked && o.powerCut) out.faults.clear();
  return out;
}

}  // namespace qelm::tool
