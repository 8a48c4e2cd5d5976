// One run of vardex against a scripted device, and the checks every such run
// shares: a clean end and a run time within one of the program's limits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/FakeDevice.h"
#include "tests/e2e/ProgramRun.h"

namespace e2e {

inline const std::string kGreeting = "ZORVEL-100 Ver 2.01\r\n>";
inline const std::string kCommand = "*password#POR1";

struct Exchange {
  RunResult run;
  DeviceLog device;  // taken after the device's script had ended
};

// Runs vardex with `command` against a device that plays `script`.
Exchange RunExchange(FakeDevice::Script script, const RunOptions& options = {},
                     const std::string& command = kCommand);

// Runs `count` independent runs, at most `atOnce` at a time, and gives their
// results in order once every one has ended.
std::vector<Exchange> RunConcurrently(std::size_t count, std::size_t atOnce,
                                      const std::function<Exchange(std::size_t index)>& run);

// Run times as the tests accept them: wide enough for a loaded machine of
// two cores, narrow enough to tell the limits apart.
struct Limit {
  const char* name;
  int fromMs, toMs;
};
inline constexpr Limit kAtOnce{"at once", 0, 1500};
inline constexpr Limit kAnswerWindow{"2 s after the first answer block", 1900, 3500};
inline constexpr Limit kConnectLimit{"5 s after the start", 4900, 7500};
// Counted from the moment the limit started.
inline constexpr Limit kAnswerLimit{"2000 ms after the first answer block", 1750, 2250};
inline constexpr Limit kEndAfterConnectError{"1000 ms after Connect Error", 750, 1250};

::testing::AssertionResult EndedWithin(const RunResult& run, const Limit& limit);
// The same, counted from `from` instead of the start: for a limit that runs
// from a moment the test knows (a block the device sent, a line that came),
// which tells it from its neighbours under load as well.
::testing::AssertionResult EndedWithin(const RunResult& run,
                                       std::chrono::steady_clock::time_point from,
                                       const Limit& limit);
// Exit code 0 on its own, no signal, not killed by the test.
::testing::AssertionResult EndedCleanly(const RunResult& run);

}  // namespace e2e
