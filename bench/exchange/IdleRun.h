// A run against a device that accepts and never says a word: vardex waits
// for its 5 s limit and prints "Connect Time Out". What the wait costs.
#pragma once

#include <string>

#include "bench/exchange/Scenarios.h"

namespace exchange {

struct IdleSample {
  bool ok = false;
  std::string problem;
  bench::RunFigures figures;
  double connectToExitCpu = 0;  // seconds, from the device's accept to the end
  long long connectToExitWakeups = 0;
  double quietCpu = 0;  // 1 s to 4 s after the accept: nothing but waiting
  long long quietWakeups = 0;
};

IdleSample SilentDeviceRun(const std::string& vardex, const Script& script);

// What a wake-up costs any process on this machine: the CPU a bare loop of
// 100 ms poll() time-outs uses per wake-up, measured in this process. The
// component's tick is judged by what it adds to this floor.
double BarePollWakeupCpu();

}  // namespace exchange
