// A zorvel-sim --replay process on 127.0.0.1 and a free port, for the
// round trips that record a run with VARDEX_TRACE and play it back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Fd.h"

namespace e2e {

class Replayer {
 public:
  // Starts it on `trace` with `args` added and returns once it listens;
  // Port() is 0 when it did not (what it said is in Said()).
  explicit Replayer(const std::string& trace, const std::vector<std::string>& args = {});
  ~Replayer();  // stops it if Stop was not called
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  int Port() const { return FPort; }
  // Its standard error up to "listening on": what it says at start.
  const std::string& Said() const { return FSaid; }
  // Stops it (SIGTERM), waits for its end and gives all it said.
  std::string Stop();

 private:
  pid_t FPid = -1;
  testing_support::Fd FErr;
  int FPort = 0;
  std::string FSaid;
};

// The moment of `event`'s first line in a trace's text, its "<ms>"; -1 when none.
long long StampOf(const std::string& trace, const std::string& event);

}  // namespace e2e
