// One zorvel-sim on an ephemeral port of 127.0.0.1, for the duration of a
// benchmark.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Fd.h"

namespace crowd {

class Simulator {
 public:
  // Starts the zorvel-sim at `path` with `options` (besides the port) and
  // waits until it listens. Throws std::runtime_error when it does not.
  Simulator(const std::string& path, const std::vector<std::string>& options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  int Port() const { return port_; }

  // Stops it (SIGTERM) and returns its resource use; `said` gets what it
  // wrote on standard error after its first line.
  rusage Stop(std::string& said);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  testing_support::Fd errors_;
};

}  // namespace crowd
