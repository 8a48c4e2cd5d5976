// A running process's processor time and voluntary context switches so far,
// read from /proc: for figures over a window of its life.
#pragma once

#include <sys/types.h>

#include <optional>

namespace bench {

struct ProcessTotals {
  long long cpuNanoseconds = 0;     // sum of its threads' run time (schedstat)
  long long voluntarySwitches = 0;  // each one a sleep that ended: a wake-up
};

// Totals over the live threads of `pid`; nullopt when it is gone.
std::optional<ProcessTotals> SampleProcess(pid_t pid);

}  // namespace bench
