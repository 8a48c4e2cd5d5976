#include "bench/crowd/NetCounters.h"

#include <fstream>
#include <sstream>
#include <string>

namespace crowd {
namespace {

// One counter of a /proc/net table, where a line of names ("Prefix: A B")
// is followed by a line of values ("Prefix: 1 2").
long long Counter(const char* path, const std::string& prefix, const std::string& name) {
  std::ifstream file(path);
  std::string names, values;
  while (std::getline(file, names) && std::getline(file, values)) {
    if (names.rfind(prefix, 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string key, value;
    while (n >> key && v >> value)
      if (key == name) return std::stoll(value);
  }
  return 0;
}

}  // namespace

NetCounters NetCounters::Now() {
  return {Counter("/proc/net/netstat", "TcpExt:", "ListenOverflows"),
          Counter("/proc/net/netstat", "TcpExt:", "ListenDrops"),
          Counter("/proc/net/netstat", "TcpExt:", "SyncookiesSent"),
          Counter("/proc/net/snmp", "Tcp:", "RetransSegs")};
}

NetCounters NetCounters::Since(const NetCounters& before) const {
  return {listenOverflows - before.listenOverflows, listenDrops - before.listenDrops,
          cookiesSent - before.cookiesSent, retransmitted - before.retransmitted};
}

}  // namespace crowd
