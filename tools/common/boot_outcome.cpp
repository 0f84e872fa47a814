/*
 * Turns the debug lines and events of one boot into a BootOutcome, and that into the lines of a
 * summary. ReadBootOutcome strips the trace once and hands it to three readers, for the refusal,
 * the OS update with its bootloader step, and the application update. Each fills its own fields,
 * so none depends on another having run. The readers look for fragments of trace lines by index
 * and decide by comparing those indices, which makes the order of lines in the trace part of the
 * evidence. The events are read last and supply what is taken from JSON: cues, braille, programs,
 * reboot, flash counts and power cut.
 */
#include "common/boot_outcome.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "common/text_format.h"
#include "common/trace_fragments.h"

namespace qelm::tool {

namespace {

using nlohmann::json;
using T = TraceText;

// The paths of the move of the application's backup back into place: the update was rolled back.
// Its move to the discard name, after a passing verification, is no rollback.
constexpr std::string_view kFromBackup = "\\NAND\\apps_bk -> \\NAND\\apps";

// Only the end is trimmed: "  copy failed \r\n" becomes "  copy failed", and a line of nothing but
// blanks becomes empty, which WithTraceLine treats as no line at all.
std::string Stripped(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// As the largest size_t it is greater than any index, so "at < end" with a real end is false for a
// fragment that was not found. Several tests below rely on that and make no separate check.
constexpr std::size_t kNowhere = std::string::npos;

// Index of the first line at or after from that satisfies holds; kNowhere when none.
template <typename Holds>
std::size_t FindIf(const std::vector<std::string>& t, Holds holds, std::size_t from = 0) {
  // A from beyond the end of the trace, kNowhere included, runs no step and gives kNowhere, so a
  // search may start from the result of another.
  for (std::size_t i = from; i < t.size(); ++i) {
    if (holds(t[i])) return i;
  }
  return kNowhere;
}

// Index of the first line at or after from that holds the fragment; kNowhere when none.
std::size_t Find(const std::vector<std::string>& t, TraceText part, std::size_t from = 0) {
  return FindIf(
      t, [part](const std::string& line) { return Holds(line, part); }, from);
}

// Whether the line says what went wrong.
bool IsTelling(const std::string& line) {
  return Holds(line, T::kSaysError) || Holds(line, T::kSaysFail) ||
         Holds(line, T::kSaysDoesNotFit) || Holds(line, T::kSaysNeeded);
}

// The line between from and to that says what went wrong, or the line at to.
std::string Telling(const std::vector<std::string>& t, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < t.size(); ++i) {
    if (IsTelling(t[i])) return t[i];
  }
  return to < t.size() ? t[to] : std::string();
}

struct Rule {
  TraceText line;        // the trace line
  const char* sentence;  // what it means
};

// The OS update's failures, in the order the update meets them.
constexpr Rule kOsRules[] = {
    {T::kOsNoImagePath, "the update folder could not be found when the update began"},
    {T::kOsRamImageRefused, "the RAM image could not be allocated"},
    {T::kOsFlashRefused, "the flash driver DSK1: could not be opened"},
    {T::kOsNoImageFile, "the OS image was not found when the update began"},
    {T::kOsSignatureUnopened, "the OS image file could not be opened"},
    {T::kOsSignatureUnread,
     "the OS image is shorter than its signature trailer, or its end could not be read"},
    {T::kOsCompanyMismatch,
     "the company tag of the OS image's signature trailer is not this build's"},
    {T::kOsProductMismatch,
     "the product tag of the OS image's signature trailer is not this build's"},
    // Told by its own line: the block scan before it may have met refusals past the flash's end,
    // which say less.
    {T::kOsImageTooLarge,
     "the OS image needs more good blocks than the flash has from block 6, so none was erased"},
};

// Works between the begin and end lines of the update. The end line carries a result number that
// settles success or failure first; the bootloader step is read next, whatever that result was;
// only then is a reason sought for a failure. A trace without the begin line leaves every field at
// kNone.
void ReadOsUpdate(const std::vector<std::string>& t, BootOutcome& out) {
  const std::size_t begin = Find(t, T::kOsUpdateBegin);
  if (begin == kNowhere) return;
  const std::size_t end = Find(t, T::kOsUpdateEnd, begin);
  // Without an end line there is no result number, so the update counts as failed with a fixed
  // reason. The bootloader step is still read, since it may have finished before the boot stopped.
  if (end == kNowhere) {
    out.os = UpdateResult::kFailed;
    out.osReason = "the boot ended inside the OS update";
  } else {
    // An end line whose number cannot be read counts as 0, hence as a failure.
    out.os = NumberAfter(t[end], T::kOsUpdateEnd).value_or(0) != 0 ? UpdateResult::kSucceeded
                                                                   : UpdateResult::kFailed;
  }

  // The bootloader step.
  const std::size_t enabled = FindIf(
      t, [](const std::string& line) { return NumberAfter(line, T::kEbootUpdateEnabled) == 0; },
      begin);
  const std::size_t refused = Find(t, T::kEbootUpdateRefused, begin);
  const std::size_t found = Find(t, T::kEbootFound, begin);
  if (enabled != kNowhere || refused != kNowhere) {
    // The bootloader stays at kNone here although a reason is set; SummaryLines tells this case
    // from a package without a bootloader by that reason alone.
    out.bootloaderReason =
        WithTraceLine("the flash driver does not allow bootloader updates, so none was looked for",
                      t[enabled != kNowhere ? enabled : refused]);
  } else if (found != kNowhere) {
    // A return value other than 1, or a line with no number, does not match, so the search goes on
    // to a later line. If the writer's lines give 0 at index 40 and 1 at index 44, written is 44
    // and the step counts as done.
    const std::size_t written = FindIf(
        t, [](const std::string& line) { return NumberAfter(line, T::kEbootWriterReturn) == 1; },
        found);
    const std::size_t crc = Find(t, T::kEbootCrcFailed, found);
    const std::size_t writer = Find(t, T::kEbootWriteFailed, found);
    if (written != kNowhere) {
      // The in-place line has to come before the writer's return. When there is none, Find gives
      // kNowhere, which is not less than written, and the result is kSucceeded.
      out.bootloader = Find(t, T::kEbootInPlace, found) < written ? UpdateResult::kInPlace
                                                                  : UpdateResult::kSucceeded;
    } else {
      out.bootloader = UpdateResult::kFailed;
      // The CRC line is asked for before the writer's, so it names the reason when the trace holds
      // both. With neither, the trace shows that a bootloader was found but not what became of it.
      if (crc != kNowhere) {
        out.bootloaderReason = WithTraceLine(
            "its CRC sidecar is missing or does not match the file", Telling(t, found, crc));
      } else if (writer != kNowhere) {
        out.bootloaderReason =
            WithTraceLine("the bootloader writer failed", Telling(t, found, writer));
      } else {
        out.bootloaderReason = "the update ended before the bootloader was written";
      }
    }
  }

  // Goes on only for a failure whose end line was found. A missing end line has its reason
  // already, and from here on end is a real index, so "< end" also rules out kNowhere.
  if (out.os != UpdateResult::kFailed || end == kNowhere) return;
  // An image already in place comes with a result of 0, which was taken for a failure above; this
  // line in the trace corrects it before any reason is looked for.
  if (Find(t, T::kOsImageInPlace, begin) < end) {
    out.os = UpdateResult::kInPlace;
    return;
  }
  // The order of the table decides, not the order of the trace: the first rule whose line stands
  // before end gives the reason. A rule that says more must therefore stand above one that may be
  // traced in the same update and says less.
  for (const Rule& r : kOsRules) {
    const std::size_t at = Find(t, r.line, begin);
    if (at != kNowhere && at < end) {
      out.osReason = WithTraceLine(r.sentence, t[at]);
      return;
    }
  }
  // The search for a telling line starts at the image when it was found, so that an error traced
  // earlier in the update is not quoted as the reason the image failed.
  const std::size_t image = Find(t, T::kOsImageFound, begin);
  const std::size_t start = image == kNowhere ? begin : image;
  const std::size_t load = Find(t, T::kOsLoadFailed, start);
  if (load != kNowhere && load < end) {
    out.osReason = WithTraceLine("the BIN loader refused the OS image", Telling(t, start, load));
    return;
  }
  const std::size_t write = Find(t, T::kOsWriteFailed, start);
  if (write != kNowhere && write < end) {
    out.osReason = WithTraceLine("the OS image could not be written into the NAND or the TOC",
                                 Telling(t, start, write));
    return;
  }
  // No rule matched: the first telling line is quoted, or the end line with its result number when
  // there is none.
  out.osReason = WithTraceLine("the OS update failed", Telling(t, start, end));
}

// The application update failed exactly when the shell says its copy failed, when "\NAND" is
// missing, or when it put the old application back.
void ReadAppUpdate(const std::vector<std::string>& t, BootOutcome& out) {
  // Success is assumed once the update has begun, and each branch below overturns it.
  const std::size_t begin = Find(t, T::kAppBegin);
  if (begin == kNowhere) return;
  out.app = UpdateResult::kSucceeded;
  const std::size_t end = Find(t, T::kAppEnd, begin);
  // In a trace that breaks off, the failures are looked for up to its last line, so a specific
  // reason is still found.
  const std::size_t stop = end == kNowhere ? t.size() : end;
  const std::size_t nand = Find(t, T::kAppNoNand, begin);
  const std::size_t copy = Find(t, T::kAppCopyFailed, begin);
  const auto fromBackup = [](const std::string& line) {
    const std::optional<std::string_view> paths = After(line, T::kAppMove);
    // The character after the paths must be a blank or nothing, so a move to "\NAND\apps_old" does
    // not pass for one to "\NAND\apps". A shorter text compares unequal, and the index is read
    // only when the text is longer than kFromBackup.
    return paths && paths->substr(0, kFromBackup.size()) == kFromBackup &&
           (paths->size() == kFromBackup.size() || (*paths)[kFromBackup.size()] == ' ');
  };
  // The move back is traced whatever it did; a line after it says when it put nothing back.
  const std::size_t restore = FindIf(
      t, [&](const std::string& line) { return fromBackup(line) && !Holds(line, T::kSaysFail); },
      begin);
  // The same move with a failure on its own line. The two searches exclude each other line by
  // line, but a trace may hold both kinds, and then the failed move is told.
  const std::size_t restoreFailed = FindIf(
      t, [&](const std::string& line) { return fromBackup(line) && Holds(line, T::kSaysFail); },
      begin);
  const std::size_t noBackup = Find(t, T::kAppNoBackup, begin);
  const std::size_t shellsName = Find(t, T::kAppShellsName, begin);
  const std::size_t nothingToRestore = Find(t, T::kAppNothingToRestore, begin);
  const std::size_t backupStays = Find(t, T::kAppBackupStays, begin);
  const std::size_t unsearchable = Find(t, T::kAppUnsearchable, begin);
  // The first matching branch wins, from causes that stopped the update early to the ones that
  // follow from others. A failed copy after which the old application was put back is told as the
  // restore, with the copy's line quoted if it is the first telling one; the copy branch serves
  // traces without a restore.
  if (nand != kNowhere && nand < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine("the device has no \\NAND volume", t[nand]);
  } else if (shellsName != kNowhere && shellsName < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "APP_DATA brings an entry of one of the names the shell keeps for itself in \\NAND "
        "(apps_bk, the application's backup, or bkrm), so nothing of the update was applied",
        t[shellsName]);
  } else if (unsearchable != kNowhere && unsearchable < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "the search for the package's apps was refused, so nothing of the update was applied",
        t[unsearchable]);
  } else if (noBackup != kNowhere && noBackup < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "the application could not be moved aside as its backup (a file of it held open, or "
        "something in the backup's way that would not go), so nothing of the update was applied",
        t[noBackup]);
  } else if (backupStays != kNowhere && backupStays < stop) {
    // Stands before the restore branches because the old application is put back in this case too,
    // and they would blame the verification, which had passed.
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "the new application passed its verification, but its backup could not be discarded, so "
        "the old application is put back",
        t[backupStays]);
  } else if (nothingToRestore != kNowhere && nothingToRestore < stop) {
    // There was no application before the update, so the failed one is all the device has.
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "the new application did not pass its verification, and there was no old one to put back",
        Telling(t, begin, nothingToRestore));
  } else if (restoreFailed != kNowhere && restoreFailed < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine(
        "the new application did not pass its verification, and the old one could not be moved "
        "back; it stays whole at \\NAND\\apps_bk for the next update",
        Telling(t, begin, restoreFailed));
  } else if (restore != kNowhere && restore < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason =
        WithTraceLine("the new application did not pass its verification; the old one was put back",
                      Telling(t, begin, restore));
  } else if (copy != kNowhere && copy < stop) {
    out.app = UpdateResult::kFailed;
    out.appReason = WithTraceLine("the copy onto \\NAND failed", Telling(t, begin, copy));
  } else if (end == kNowhere) {
    // Comes last, so a broken-off trace gets this general reason only when no line in it names a
    // better one.
    out.app = UpdateResult::kFailed;
    out.appReason = "the boot ended inside the application update";
  }
}

// The one line a device with update keys writes when it refuses the package.
void ReadRefusal(const std::vector<std::string>& t, BootOutcome& out) {
  // Only the first refusal is read; the text after the fragment becomes the reason and the whole
  // line is quoted behind it.
  const std::size_t at = Find(t, T::kPackageRefused);
  if (at == kNowhere) return;
  out.refusal = WithTraceLine(std::string(After(t[at], T::kPackageRefused).value_or("")), t[at]);
}

// "\sounds\success.wav" loses its folder at the last slash of either kind, then its last four
// characters, and gives "success". The ending is compared with its case, so ".WAV" stays, and a
// file named just ".wav" keeps its name.
std::string CueName(std::string path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) path = path.substr(slash + 1);
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
    path.resize(path.size() - 4);
  return path;
}

}  // namespace

// A filter for callers that store a trace; ReadBootOutcome does not apply it. A new rule that
// reads the loader's record lines has to change this too, or a filtered record would give another
// outcome than the full one.
bool MattersToOutcome(std::string_view line) {
  // The loader's line of each record is the one that comes by the million, and no rule reads it:
  // it says neither what failed nor where a step begins or ends.
  return !Holds(line, T::kBinRecord);
}

// Strips the line itself, since callers elsewhere may pass it with its line ending. An empty line
// leaves the sentence as it is, without empty quotes.
std::string WithTraceLine(const std::string& sentence, const std::string& line) {
  const std::string quoted = Stripped(line);
  if (quoted.empty()) return sentence;
  return sentence + " (trace: \"" + quoted + "\")";
}

BootOutcome ReadBootOutcome(const std::vector<std::string>& trace,
                            const std::vector<sim::Event>& events, std::size_t violations,
                            std::uint64_t ops) {
  BootOutcome out;
  std::vector<std::string> t;
  t.reserve(trace.size());
  for (const std::string& line : trace) t.push_back(Stripped(line));
  ReadRefusal(t, out);
  ReadOsUpdate(t, out);
  ReadAppUpdate(t, out);
  for (const sim::Event& e : events) {
    // An OS update records a request to the flash driver for every block: only the events read
    // below are parsed, and of the requests only the one that asks for a reboot.
    const bool read = e.kind == "sound" || e.kind == "braille" || e.kind == "process" ||
                      e.kind == "nand" || e.kind == "power_cut" ||
                      (e.kind == "ioctl" && e.json.find("PWR_IOCTL_REBOOT") != std::string::npos);
    // Decided on the kind and a plain text search, so that the many block requests cost no JSON
    // parse.
    if (!read) continue;
    // Parsing without exceptions: an event that is not valid JSON is skipped and the rest of the
    // boot is still told. Keys that are absent take the defaults given to value().
    const json j = json::parse(e.json, nullptr, false);
    if (j.is_discarded()) continue;
    if (e.kind == "sound") {
      // An event that does not say whether the file exists counts as one whose file does.
      out.cues.push_back(CueName(j.value("path", "")) +
                         (j.value("exists", true) ? "" : " (file missing)"));
    } else if (e.kind == "braille") {
      out.braille.push_back({j.value("text", ""), j.value("plain", "")});
    } else if (e.kind == "process") {
      (j.value("ok", false) ? out.started : out.failed).push_back(j.value("path", ""));
    } else if (e.kind == "ioctl" && j.value("code", "") == "PWR_IOCTL_REBOOT") {
      // Once a request has succeeded the flag stays set, whatever later requests return. The code
      // is compared again here because the text search above would match the name anywhere in the
      // event.
      out.rebootRequested = out.rebootRequested || j.value("ok", false);
    } else if (e.kind == "nand") {
      // A later count replaces an earlier one; nothing is added up.
      out.flash = FlashTraffic{j.value("blocks_erased", 0ull), j.value("pages_written", 0ull),
                               j.value("pages_read", 0ull)};
    } else if (e.kind == "power_cut") {
      out.powerCut = true;
      out.cutBefore = j.value("op", "");
    }
  }
  out.violations = violations;
  out.ops = ops;
  return out;
}

// The order of the lines is fixed, and lines that would say nothing, such as a refusal or a power
// cut that did not happen, are left out. The braille lines and the flash traffic of the outcome
// have no line here.
std::vector<std::string> SummaryLines(const BootOutcome& o) {
  std::vector<std::string> lines;
  if (!o.refusal.empty())
    lines.push_back("package: refused by the device's update keys: " + o.refusal);
  switch (o.os) {
    case UpdateResult::kNone:
      lines.emplace_back("OS update: none");
      break;
    case UpdateResult::kSucceeded:
      lines.emplace_back("OS update: the OS image was written and recorded in the TOC");
      break;
    case UpdateResult::kFailed:
      lines.push_back("OS update: failed: " + o.osReason);
      break;
    case UpdateResult::kInPlace:
      lines.emplace_back(
          "OS update: the OS image is already in place in the flash and the TOC, nothing was "
          "written");
      break;
  }
  // The bootloader is written only in the course of an OS update, so without one it is not
  // mentioned.
  if (o.os != UpdateResult::kNone) {
    if (o.bootloader == UpdateResult::kSucceeded) {
      lines.emplace_back("bootloader: written into blocks 0 to 4");
    } else if (o.bootloader == UpdateResult::kInPlace) {
      lines.emplace_back("bootloader: already in place in blocks 0 to 4, nothing was written");
    } else if (o.bootloader == UpdateResult::kFailed) {
      lines.push_back("bootloader: not written: " + o.bootloaderReason);
    } else {
      // Gives "bootloader: none in the package", or "bootloader: none: " and the reason when the
      // flash driver does not allow the update.
      lines.push_back("bootloader: none" + (o.bootloaderReason.empty()
                                                ? std::string(" in the package")
                                                : ": " + o.bootloaderReason));
    }
  }
  switch (o.app) {
    case UpdateResult::kNone:
      lines.emplace_back("application update: none");
      break;
    case UpdateResult::kSucceeded:
      lines.emplace_back("application update: succeeded");
      break;
    case UpdateResult::kFailed:
      lines.push_back("application update: failed: " + o.appReason);
      break;
    case UpdateResult::kInPlace:  // the application update always copies
      break;
  }
  lines.push_back("cues: " + Joined(o.cues));
  lines.push_back(std::string("reboot requested: ") + (o.rebootRequested ? "yes" : "no"));
  lines.push_back("started: " + Joined(o.started));
  for (const std::string& f : o.failed) lines.push_back("start failed: " + f);
  lines.push_back("violations: " + std::to_string(o.violations));
  lines.push_back("ops: " + std::to_string(o.ops));
  if (o.powerCut) lines.push_back("power cut before: " + o.cutBefore);
  return lines;
}

}  // namespace qelm::tool
