// What one boot of the shell did, read from its trace and its events: the outcome of each update,
// the cues, the reboot request and the programs started, told in plain sentences. The reasons
// quote the trace line they come from, so that a person can find it in log/trace.log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/session.h"

namespace qelm::tool {

// kInPlace: the image the package brought was in place already (a package that stayed on the
// flash disk), so nothing was written, which is neither a success nor a failure of this boot.
enum class UpdateResult { kNone, kSucceeded, kFailed, kInPlace };

// A braille line as the display showed it: the cells as Unicode braille, and what they say.
struct BrailleLine {
  std::string cells;
  std::string text;  // "progress #42%"
  bool operator==(const BrailleLine&) const = default;
};

// The flash driver's traffic over the whole boot, as the device counted it.
struct FlashTraffic {
  std::uint64_t blocksErased = 0;
  std::uint64_t pagesWritten = 0;
  std::uint64_t pagesRead = 0;
};

struct BootOutcome {
  UpdateResult os = UpdateResult::kNone;  // the OS update (UpdateSystemImage)
  std::string osReason;                   // why it failed, with its trace line
  // The bootloader, in the course of an OS update: kNone when there was none to write (or the
  // flash driver does not allow bootloader updates: then bootloaderReason says so).
  UpdateResult bootloader = UpdateResult::kNone;
  std::string bootloaderReason;
  UpdateResult app = UpdateResult::kNone;  // the application update (CopyAPPFiles)
  std::string appReason;
  // Why a device with update keys refused the package (its trace line's reason, quoted), or
  // nothing. A refused package is applied no further than the refusal.
  std::string refusal;
  std::vector<std::string> cues;  // "update_start", "success", "firmware (file missing)"
  std::vector<BrailleLine> braille;
  bool rebootRequested = false;
  std::vector<std::string> started;  // programs started
  std::vector<std::string> failed;   // programs whose start failed
  bool powerCut = false;
  std::string cutBefore;              // the operation that did not happen
  std::optional<FlashTraffic> flash;  // none when the device did not count it
  std::size_t violations = 0;
  std::uint64_t ops = 0;
};

// trace: the boot's debug lines (with or without their "\r\n").
BootOutcome ReadBootOutcome(const std::vector<std::string>& trace,
                            const std::vector<sim::Event>& events, std::size_t violations,
                            std::uint64_t ops);

// Whether ReadBootOutcome may read the line: the outcome of the whole trace and of only these
// lines of it are the same, so a long boot's record can keep just them.
bool MattersToOutcome(std::string_view line);

// A sentence followed by the trace line it rests on: `sentence (trace: "line")`.
std::string WithTraceLine(const std::string& sentence, const std::string& line);

// The summary lines of a boot: what was updated and what failed, the cues, the reboot request,
// the programs started, the violations and the count of mutating operations.
std::vector<std::string> SummaryLines(const BootOutcome& outcome);

}  // namespace qelm::tool
