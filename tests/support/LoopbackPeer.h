// Plain POSIX peers on 127.0.0.1 for tests and benchmarks of the socket
// layers and the programs: a listener on an ephemeral port, clients, and a
// reset instead of a graceful close.
#pragma once

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"

namespace testing_support {

// A listening socket on 127.0.0.1 with a port the system chose.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  int Port() const { return FPort; }
  int Get() const { return FFd.Get(); }
  // Waits for a peer until `deadline`; an invalid Fd when none came.
  Fd Accept(SteadyClock::time_point deadline);
  Fd Accept(int timeoutMs = 5000) { return Accept(AfterMs(timeoutMs)); }

 private:
  Fd FFd;
  int FPort = 0;
};

// A blocking client connected to 127.0.0.1:port.
Fd ConnectLoopback(int port);
// A port on 127.0.0.1 where nothing listens (bound once, then released).
int UnusedLoopbackPort();
// Closes with a reset instead of a graceful close.
void ResetAndClose(Fd& fd);
// Sends one byte as TCP urgent data (MSG_OOB), as a Telnet peer's Synch does.
void SendUrgentByte(const Fd& fd, char byte);

}  // namespace testing_support
