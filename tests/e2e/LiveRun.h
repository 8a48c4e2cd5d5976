// A program running as a child, its standard output read while it runs: for
// what a reader sees before the run ends, and for signals in the middle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Fd.h"

namespace e2e {

class LiveRun {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `program` with `args` (argv[0] is the program path), standard
  // output on a pipe. Started() is false when it could not be spawned.
  LiveRun(const std::string& program, const std::vector<std::string>& args);
  ~LiveRun();  // kills a child still running, and waits for it
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  bool Started() const { return FPid > 0; }
  // Reads until what came holds `text`, the output ends or `timeoutMs` passes;
  // returns all that came so far.
  std::string ReadUntil(const std::string& text, int timeoutMs);
  void Signal(int signal);
  // Waits for the end; the raw wait status.
  int Wait();
  Clock::time_point StartedAt() const { return FStart; }

 private:
  pid_t FPid = -1;
  testing_support::Fd FOut;
  std::string FGot;
  Clock::time_point FStart;
};

}  // namespace e2e
