// Many vardex runs started at the same instant: each is forked first and
// waits on a shared pipe; closing that pipe lets all of them exec at once.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace crowd {

// One run of the crowd, after its end.
struct RunResult {
  std::string command;    // argument 3
  std::string output;     // its standard output (the first 4 KiB)
  int status = -1;        // as wait4 gives it; -1 when it never ended
  bool killed = false;    // still running at the deadline
  double endSeconds = 0;  // from the release to its end
  rusage usage{};
};

struct CrowdResult {
  std::vector<RunResult> runs;
  double wallSeconds = 0;  // from the release to the last end
  std::string problem;     // set when not all runs could be started
};

// Starts `count` runs of `vardex 127.0.0.1 PORT COMMAND` at once, each with
// its own command (`commandFor(i)`), and waits for all of them; runs still
// going after `deadlineSeconds` are killed.
CrowdResult RunCrowd(const std::string& vardex, int port, int count, std::string (*commandFor)(int),
                     double deadlineSeconds);

}  // namespace crowd
