// A zorvel-sim process on 127.0.0.x for tests that drive the real programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class Simulator {
 public:
  // Starts `program` (zorvel-sim) on `address` and a free port, with `args`
  // added, and returns once it listens. Port() is 0 when it did not start.
  Simulator(const std::string& program, const std::string& address,
            const std::vector<std::string>& args = {});
  ~Simulator();  // stops it (SIGTERM) and waits for it
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  int Port() const { return FPort; }

 private:
  pid_t FPid = -1;
  int FPort = 0;
};

}  // namespace testing_support
