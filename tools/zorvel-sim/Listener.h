// The listening socket and taking connections from it.
#pragma once

#include <string>

#include "tools/zorvel-sim/Options.h"

namespace zorvel {

// The listening socket (non-blocking), or -1 after a report that names the
// address and port.
int Listen(const Options& options);
int BoundPort(int listener);

struct Connection {
  int fd = -1;       // non-blocking; -1 when none was taken (errno says why)
  std::string peer;  // "ADDRESS port N", for the trace
};
Connection AcceptOne(int listener);

// True when accept failed for want of a descriptor (or of memory for one):
// the connection stays in the queue, and polling the listener again at once
// would only fail again.
bool OutOfDescriptors(int error);

}  // namespace zorvel
