// The --port-file: the port number and a newline, written once listening.
#pragma once

#include <string>

namespace zorvel {

enum class PortFileOutcome { Written, Failed, Stopped };

// Writes `port` to `path` (a file, or a FIFO whose reader it waits for).
// Failed after a report on standard error; Stopped when SIGINT or SIGTERM
// came first (see StopSignal.h).
PortFileOutcome WritePortFile(const std::string& path, int port);

}  // namespace zorvel
