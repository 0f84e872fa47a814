// The device's clock: virtual time that only pauses advance, or real time with --realtime.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/platform.h"
#include "sim/device_config.h"

namespace qelm::sim {

class SimClock {
 public:
  SimClock(bool realtime, ClockStart start);
  // Milliseconds since power-on.
  [[nodiscard]] std::uint64_t NowMs() const;
  // A pause: advances the virtual clock, or really sleeps.
  void Sleep(std::uint32_t ms);
  // The local time at power-on plus the time elapsed.
  [[nodiscard]] LocalTime LocalNow() const;

 private:
  bool realtime_;
  ClockStart start_;
  std::uint64_t virtualMs_ = 0;
  std::chrono::steady_clock::time_point powerOn_;
};

// Calendar arithmetic, public for the tests.
LocalTime LocalTimeAfter(const ClockStart& start, std::uint64_t elapsedMs);

}  // namespace qelm::sim
