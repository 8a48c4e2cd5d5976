// The simulator as a process for the tests that meet it as its clients do.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"

namespace testing_support {

inline const std::string kPrompt = ">";
inline const std::string kGreeting = "ZORVEL-100 Ver 2.01\r\n>";

// A simulator process; SIGKILLed when still running at the end.
struct Sim {
  pid_t pid = -1;
  int port = 0;
  Fd errors;  // its standard error, after the "listening" line

  ~Sim();
  // Sends `signal` and waits up to `limitMs`; the exit code, or -1 when it
  // did not exit normally in time.
  int Stop(int limitMs, double* seconds = nullptr, int signal = SIGTERM);
};

// Starts the simulator on 127.0.0.1 and a free port with `args`; `shell`, when
// given, runs before it in sh (a lowered limit, say). `waitListening` false
// returns at once.
void Start(Sim& sim, const std::vector<std::string>& args, const std::string& shell = "",
           bool waitListening = true);

// A client that takes its greeting.
Fd Greeted(int port, int timeoutMs = 2000);

// True when the connection ends (a close or a reset) before `deadline`;
// whatever still comes before that is read and dropped.
bool SeesClose(int fd, SteadyClock::time_point deadline);

}  // namespace testing_support
