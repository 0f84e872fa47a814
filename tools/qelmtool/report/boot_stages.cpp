/*
 * Splits a boot's trace into stages and then gives each stage a result and a summary.
 * StageRecorder takes the trace piece by piece, joins pieces into lines, and opens a new stage
 * when a marker line appears; long stages keep their first and last lines in bounded memory. Take
 * flushes what is pending and hands the stages over. AssessStages runs afterwards on that list,
 * since it combines the kept lines with the outcome of the whole boot.
 */
#include "qelmtool/report/boot_stages.h"

#include "common/text_format.h"
#include "common/trace_fragments.h"

namespace qelm::tool {

namespace {

using T = TraceText;

// Lines kept at the start and at the end of a stage; the OS update of a large image writes a line
// per BIN record and per block, which no one reads in a page.
constexpr std::size_t kHeadLines = 60;
constexpr std::size_t kTailLines = 40;

// The order matters: AddLine opens a stage only if its value is greater than the current one, and
// the values index kStageNames. kStageCount doubles as "no stage". A new stage needs its name at
// the same position.
enum Stage : std::size_t {
  kPowerUp,
  kOsUpdate,
  kAppUpdate,
  kRemovalAndIdentity,
  kBinfs,
  kAppStart,
  kStageCount
};

constexpr const char* kStageNames[kStageCount] = {
    "power-up",    "OS update",         "application update", "package removal and identity",
    "BINFS check", "application start",
};

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The stage a line begins, or kStageCount when it begins none.
std::size_t StageBegunBy(const std::string& line) {
  // Power-up and removal have no marker here. AddLine opens the first with the first line and
  // works out the second from the end of the application update.
  if (Holds(line, T::kOsLookBegin)) return kOsUpdate;
  if (Holds(line, T::kAppsLookBegin)) return kAppUpdate;
  if (Holds(line, T::kBinfsBegin) || Holds(line, T::kBinfsCheck)) return kBinfs;
  if (Holds(line, T::kBootKey)) return kAppStart;
  return kStageCount;
}

// A BootStage carries its name but not its number, so the number is found again by comparing names
// with the table.
std::size_t IndexOf(const BootStage& s) {
  for (std::size_t i = 0; i < kStageCount; ++i) {
    if (s.name == kStageNames[i]) return i;
  }
  return kStageCount;
}

}  // namespace

void StageRecorder::Add(std::string_view piece) {
  pending_.append(piece);
  // A line may arrive in several pieces: "ab" and then "c\n" give "abc". Only a newline at the end
  // of a piece completes a line; one in the middle does not split it.
  if (!pending_.empty() && pending_.back() == '\n') {
    AddLine(WithoutLineEnd(std::move(pending_)));
    // A moved-from string has an unspecified value, so it is cleared before the next piece is
    // appended.
    pending_.clear();
  }
}

void StageRecorder::AddLine(std::string line) {
  if (stages_.empty()) {
    stages_.push_back({kStageNames[kPowerUp], "", "", {}, 0, 0, 0});
    current_ = kPowerUp;
  }
  const std::size_t current = current_;
  std::size_t begun = StageBegunBy(line);
  // The application stage ends with the search for APP_DATA when no update follows it.
  if (current == kAppUpdate && begun == kStageCount) {
    // The search's end alone does not settle whether an update follows, so the decision waits for
    // the next line: the flag set by the previous line is tested before it is updated for this
    // one.
    if (appsLookEnded_ && !Holds(line, T::kAppBegin)) begun = kRemovalAndIdentity;
    appsLookEnded_ = Holds(line, T::kAppsLookEnd);
  }
  // Stages only follow each other; a line that would begin an earlier one belongs to the current.
  if (begun != kStageCount && begun > current) Begin(begun);
  // The update's last line ends the application stage.
  const bool endsStage = current_ == kAppUpdate && Holds(line, T::kAppEnd);
  // Taken only after Begin may have run: its push_back can move the vector's elements, and the
  // line belongs to the stage just opened.
  BootStage& s = stages_.back();
  ++s.lines;
  if (s.trace.size() < kHeadLines) {
    s.trace.push_back(std::move(line));
  } else if (tail_.size() < kTailLines) {
    tail_.push_back(std::move(line));
  } else {
    // The tail is a ring. Once it holds kTailLines lines, tailNext_ names the oldest, which the
    // new line replaces.
    tail_[tailNext_] = std::move(line);
    tailNext_ = (tailNext_ + 1) % kTailLines;
  }
  // Done after the line is stored, so that the update's last line still counts for the application
  // stage and the next stage starts empty.
  if (endsStage) Begin(kRemovalAndIdentity);
}

void StageRecorder::Begin(std::size_t stage) {
  // The old stage must be closed before the push, because CloseStage writes the shared tail into
  // stages_.back().
  CloseStage();
  stages_.push_back({kStageNames[stage], "", "", {}, 0, 0, 0});
  current_ = stage;
  appsLookEnded_ = false;
}

void StageRecorder::CloseStage() {
  if (stages_.empty() || tail_.empty()) return;
  BootStage& s = stages_.back();
  // Both values must be worked out before the tail is appended to trace. For 250 lines, 60 are in
  // the head and 40 in the tail, so leftOut is 150 and gapAt is 60. Up to 100 lines nothing is
  // left out and gapAt stays 0.
  s.leftOut = s.lines - s.trace.size() - tail_.size();
  s.gapAt = s.leftOut == 0 ? 0 : s.trace.size();
  const std::size_t n = tail_.size();
  // Once the tail is full, its oldest line is the one the next would replace.
  const std::size_t oldest = n == kTailLines ? tailNext_ : 0;
  // Unrolls the ring from oldest to newest. In the 250-line example tailNext_ is 30, so slots 30
  // to 39 come first and then 0 to 29.
  for (std::size_t i = 0; i < n; ++i) s.trace.push_back(std::move(tail_[(oldest + i) % n]));
  tail_.clear();
  tailNext_ = 0;
}

std::vector<BootStage> StageRecorder::Take() {
  // A trace that stops in the middle of a line, without a newline, still contributes that last
  // part.
  if (!pending_.empty()) {
    std::string rest = std::move(pending_);
    pending_.clear();
    AddLine(WithoutLineEnd(std::move(rest)));
  }
  CloseStage();
  std::vector<BootStage> out = std::move(stages_);
  stages_.clear();
  return out;
}

std::vector<BootStage> StagesOf(const std::vector<std::string>& trace) {
  StageRecorder r;
  // The strings must keep their line ends: one without a final newline is joined to the next.
  for (const std::string& line : trace) r.Add(line);
  return r.Take();
}

void AssessStages(std::vector<BootStage>* stages, const BootOutcome& o, bool folderRemoved) {
  // An empty stage after the removal (when the power went before it) is left out.
  while (!stages->empty() && stages->back().lines == 0) stages->pop_back();
  for (BootStage& s : *stages) {
    // The default that the cases below override; a case that sets only summary leaves the stage as
    // done.
    s.result = "done";
    switch (IndexOf(s)) {
      case kPowerUp:
        s.summary = "the peripherals powered";
        break;
      case kOsUpdate:
        if (o.os == UpdateResult::kNone) {
          s.result = "skipped";
          s.summary = "no OS image to write";
        } else if (o.os == UpdateResult::kInPlace) {
          s.summary = "the OS image already in place, nothing written";
        } else if (o.os == UpdateResult::kSucceeded) {
          s.summary = o.bootloader == UpdateResult::kSucceeded
                          ? "bootloader and OS image written, the TOC in step"
                          : "OS image written and recorded in the TOC";
        } else {
          s.result = "failed";
          s.summary = "OS image not written: " + o.osReason;
        }
        break;
      case kAppUpdate:
        if (o.app == UpdateResult::kNone) {
          s.result = "skipped";
          s.summary = "no application data";
        } else if (o.app == UpdateResult::kSucceeded) {
          s.summary = "application data copied onto \\NAND and verified";
        } else {
          s.result = "failed";
          s.summary = "application update failed: " + o.appReason;
        }
        break;
      case kRemovalAndIdentity: {
        bool removalFailed = false;
        for (const std::string& line : s.trace) removalFailed |= Holds(line, T::kRemovalFailed);
        // The summary follows folderRemoved while the result follows the failure marker in the
        // trace, so the two are decided independently.
        s.summary = folderRemoved ? "update folder removed; serial and MAC checked"
                                  : "the update folder is still on the flash disk";
        if (removalFailed) s.result = "failed";
        break;
      }
      case kBinfs: {
        bool wrong = false;
        for (const std::string& line : s.trace) {
          // Either a wrong size or a reported failure is enough, and one such line marks the whole
          // stage.
          wrong |= Holds(line, T::kBinfsWrongSize) || Holds(line, T::kSaysFail);
        }
        s.result = wrong ? "failed" : "done";
        s.summary =
            wrong ? "the BINFS partition is not as expected" : "BINFS partition as expected";
        break;
      }
      case kAppStart:
        if (o.started.empty()) {
          s.result = "failed";
          s.summary = "no program started";
        } else {
          s.summary = "started " + Joined(o.started);
        }
        break;
      default:
        break;
    }
  }
  // Must come after the loop, since it replaces the verdict given there. With empty trailing
  // stages already dropped, the last one is where the power went; earlier stages keep their
  // results.
  if (o.powerCut && !stages->empty()) {
    BootStage& last = stages->back();
    last.result = "cut";
    last.summary = "the power went before " + o.cutBefore;
  }
}

}  // namespace qelm::tool
