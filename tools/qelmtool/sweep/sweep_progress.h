// The progress of a power-cut sweep on stderr: cuts done of all, the rate and the time left. On a
// terminal a bar redraws itself in place; otherwise (a log, a CI job) a plain line is written
// every few seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace qelm::tool {

class SweepProgress {
 public:
  SweepProgress(std::FILE* out, bool terminal);
  // After each cut: done of total so far. Draws only when it is time to.
  void Update(std::size_t done, std::size_t total);
  // The last line, with the time the sweep took.
  void Done();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(bool last);

  std::FILE* out_;
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point drawn_;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

// "45s", "3m 14s", "1h 02m".
std::string Duration(double seconds);

}  // namespace qelm::tool
