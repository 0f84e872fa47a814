/*
 * Turns the counts of a running sweep into a progress line. Update stores the counts each time but
 * draws only after the interval for a terminal or a log has passed; Done writes the final line
 * from the last counts stored.
 */
#include "qelmtool/sweep/sweep_progress.h"

#include <cmath>
#include <string>

#include "common/text_format.h"

namespace qelm::tool {

namespace {

constexpr auto kTerminalEvery = std::chrono::milliseconds(200);
constexpr auto kLogEvery = std::chrono::seconds(5);
constexpr std::size_t kBarWidth = 24;

}  // namespace

// Rounds before choosing the form, so 59.6 gives "1m 00s" and not "60s". From an hour on the
// seconds are dropped: 3725 gives "1h 02m".
std::string Duration(double seconds) {
  const auto s = static_cast<long long>(std::llround(seconds < 0 ? 0 : seconds));
  if (s < 60) return Format("%llds", s);
  if (s < 3600) return Format("%lldm %02llds", s / 60, s % 60);
  return Format("%lldh %02lldm", s / 3600, s % 3600 / 60);
}

SweepProgress::SweepProgress(std::FILE* out, bool terminal)
    : out_(out), terminal_(terminal), start_(Clock::now()), drawn_(start_) {}

void SweepProgress::Update(std::size_t done, std::size_t total) {
  done_ = done;
  total_ = total;
  const Clock::time_point now = Clock::now();
  // drawn_ begins as start_, so nothing is drawn during the first interval.
  if (now - drawn_ < (terminal_ ? Clock::duration(kTerminalEvery) : Clock::duration(kLogEvery))) {
    return;
  }
  drawn_ = now;
  Draw(false);
}

void SweepProgress::Done() {
  if (total_ == 0) return;
  Draw(true);
}

void SweepProgress::Draw(bool last) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  const std::string counts = Grouped(done_) + " of " + Grouped(total_) + " cuts";
  std::string line;
  if (last) {
    line =
        "power-cut sweep: " + counts + " in " + Duration(elapsed) + Format(" (%.1f cuts/s)", rate);
  } else {
    // done_ must not exceed total_, or this unsigned difference wraps. No time is given until the
    // rate is above 0.
    const std::string left =
        rate > 0 ? Duration(static_cast<double>(total_ - done_) / rate) + " left" : "";
    if (terminal_) {
      // Multiplied before dividing, to keep the fraction: 50 of 200 cuts fill 24 * 50 / 200 = 6
      // places.
      const std::size_t filled = total_ == 0 ? 0 : kBarWidth * done_ / total_;
      line = "power-cut sweep [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
             "] " + counts + Format(", %.1f cuts/s, ", rate) + left;
    } else {
      line = "power-cut sweep: " + counts + Format(", %.1f cuts/s, about ", rate) + left;
    }
  }
  if (terminal_) {
    // Back to the start of the line, the new text, and the rest of the old one cleared.
    std::fprintf(out_, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

}  // namespace qelm::tool
