/*
 * Turns a power-on date and the milliseconds elapsed since into a calendar time. The elapsed time
 * comes from a counter that Sleep advances, or from the host's steady clock; LocalTimeAfter then
 * goes through days since 1970 and back. The host's calendar is not read, so in virtual time the
 * same pauses give the same times.
 */
#include "sim/sim_clock.h"

#include <thread>

namespace qelm::sim {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last: 1970-01-01 becomes year 1969, day 306, and the result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing by 365: the era's last day, 146096, gives
  // 145999 / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

LocalTime LocalTimeAfter(const ClockStart& start, std::uint64_t elapsedMs) {
  const std::int64_t startSec = DaysFromCivil(start.year, static_cast<unsigned>(start.month),
                                              static_cast<unsigned>(start.day)) *
                                    86400 +
                                start.hour * 3600 + start.minute * 60 + start.second;
  // Adding before splitting lets carries reach the date: 23:59:59 plus 1500 ms is 00:00:00.500 the
  // next day.
  const std::int64_t totalMs = startSec * 1000 + static_cast<std::int64_t>(elapsedMs);
  const std::int64_t sec = totalMs / 1000;
  const std::int64_t days = sec / 86400;
  const std::int64_t rem = sec % 86400;
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, &y, &m, &d);
  LocalTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(m);
  t.day = static_cast<std::uint16_t>(d);
  // Sunday is 0, so day 0 gives 11 % 7 = 4 and day 3 gives 0.
  t.dayOfWeek = static_cast<std::uint16_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<std::uint16_t>(rem / 3600);
  t.minute = static_cast<std::uint16_t>(rem / 60 % 60);
  t.second = static_cast<std::uint16_t>(rem % 60);
  t.milliseconds = static_cast<std::uint16_t>(totalMs % 1000);
  return t;
}

SimClock::SimClock(bool realtime, ClockStart start)
    : realtime_(realtime), start_(start), powerOn_(std::chrono::steady_clock::now()) {}

std::uint64_t SimClock::NowMs() const {
  if (!realtime_) return virtualMs_;
  // A steady clock never runs backwards, even when the host's time is changed.
  const auto d = std::chrono::steady_clock::now() - powerOn_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void SimClock::Sleep(std::uint32_t ms) {
  if (realtime_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  } else {
    virtualMs_ += ms;
  }
}

LocalTime SimClock::LocalNow() const {
  return LocalTimeAfter(start_, NowMs());
}

}  // namespace qelm::sim
