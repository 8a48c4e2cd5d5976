// One real-time clock for the deadlines of tests and benchmarks.
#pragma once

#include <chrono>

namespace testing_support {

using SteadyClock = std::chrono::steady_clock;

inline double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

inline SteadyClock::time_point After(double seconds) {
  return SteadyClock::now() +
         std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

inline SteadyClock::time_point AfterMs(int ms) {
  return SteadyClock::now() + std::chrono::milliseconds(ms);
}

// A poll(2) time-out that reaches `deadline`: rounded up, never negative.
inline int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = deadline - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace testing_support
