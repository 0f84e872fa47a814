// A boot as the stages the shell runs in turn (power-up, OS update, application update, package
// removal and identity, BINFS check, application start), each with the trace lines it wrote and
// what came of it, for the timeline of the HTML report. The stages are told apart by the lines
// that begin them, which the shell writes at every boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/boot_outcome.h"

namespace qelm::tool {

struct BootStage {
  std::string name;
  std::string result;   // "done", "failed", "skipped" (nothing to do) or "cut" (the power went)
  std::string summary;  // a few words on what it did
  std::vector<std::string> trace;  // the lines kept, without line ends
  std::size_t lines = 0;           // the lines the stage wrote
  std::size_t leftOut = 0;         // lines between the first and the last ones kept
  std::size_t gapAt = 0;           // the index in trace before which they stood (with leftOut)
  bool operator==(const BootStage&) const = default;
};

// Takes a boot's trace line by line, as it is read back (with or without line ends, a line the
// shell wrote in pieces in pieces), and keeps of each stage its first and last lines, so that a
// boot of a million lines costs no more than a short one.
class StageRecorder {
 public:
  void Add(std::string_view piece);
  // The stages that began, in order, their results not yet set.
  std::vector<BootStage> Take();

 private:
  void AddLine(std::string line);
  void Begin(std::size_t stage);
  // Puts the kept tail of the current stage after its head.
  void CloseStage();

  std::vector<BootStage> stages_;
  std::size_t current_ = 0;        // the index in the stage names of the last stage begun
  std::vector<std::string> tail_;  // the latest lines of the current stage past its head
  std::size_t tailNext_ = 0;       // where the next line goes in tail_, once it is full
  std::string pending_;            // a line still being written in pieces
  bool appsLookEnded_ = false;     // the application data's search ended, its update not begun
};

// The stages of a whole trace.
std::vector<BootStage> StagesOf(const std::vector<std::string>& trace);

// Sets each stage's result and summary from the boot's outcome; folderRemoved tells whether the
// update folder is gone after the boot.
void AssessStages(std::vector<BootStage>* stages, const BootOutcome& outcome, bool folderRemoved);

}  // namespace qelm::tool
