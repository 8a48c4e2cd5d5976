// Starting programs for the benchmarks: standard descriptors, environment,
// and a program looked up on PATH.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

// The descriptors a program gets as 0, 1 and 2; -1 gives it /dev/null.
struct Stdio {
  int in = -1;
  int out = -1;
  int err = -1;
};

// The environment of this process, with `assignment` ("NAME=value") set.
std::vector<std::string> EnvironmentWith(const std::string& assignment);

// Starts argv[0] (a path) with `stdio`, and `extraFd` as descriptor 3 when it
// is not -1; `environment` null passes this process's own. Throws
// std::runtime_error when the program cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const Stdio& stdio,
            const std::vector<std::string>* environment = nullptr, int extraFd = -1);

// The first executable `name` on PATH.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace bench
