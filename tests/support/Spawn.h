// Starting programs for tests and benchmarks: standard descriptors,
// environment, a program looked up on PATH, and a child whose output is read
// while it runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Fd.h"

namespace testing_support {

// The descriptors a program gets as 0, 1 and 2: a descriptor of this process,
// or one of the values below.
struct Stdio {
  static constexpr int kNull = -1;      // /dev/null
  static constexpr int kInherit = -2;   // this process's own, as it is
  static constexpr int kClosed = -3;    // not open at all
  static constexpr int kCaptured = -4;  // SpawnCaptured's pipe (for it alone)

  int in = kNull;
  int out = kNull;
  int err = kNull;
};

// The environment of this process, with `assignment` ("NAME=value") set.
std::vector<std::string> EnvironmentWith(const std::string& assignment);

// Starts argv[0] (a path) with `stdio`, and `extraFd` as descriptor 3 when it
// is not -1; `environment` null passes this process's own. Throws
// std::runtime_error when the program cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const Stdio& stdio,
            const std::vector<std::string>* environment = nullptr, int extraFd = -1);

// A started program and the reading end of the pipe that holds its output.
struct CapturedChild {
  pid_t pid = -1;
  Fd output;
};

// Starts argv[0] with `stdio`, where the fields set to kCaptured (one or
// more) share one pipe, read from the result. Throws as Spawn does.
CapturedChild SpawnCaptured(const std::vector<std::string>& argv, Stdio stdio);

// The first executable `name` on PATH.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace testing_support
