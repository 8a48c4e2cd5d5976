// The kernel's TCP counters that show a listen queue overflowing: connects
// whose handshake was dropped and retried later.
#pragma once

namespace crowd {

struct NetCounters {
  long long listenOverflows = 0;  // TcpExt ListenOverflows: the accept queue was full
  long long listenDrops = 0;      // TcpExt ListenDrops: handshakes dropped at a listener
  long long cookiesSent = 0;      // TcpExt SyncookiesSent: the SYN queue was full
  long long retransmitted = 0;    // Tcp RetransSegs: segments sent again (SYNs included)

  // The counters of this network namespace now (zeros where unreadable).
  static NetCounters Now();
  NetCounters Since(const NetCounters& before) const;
};

}  // namespace crowd
