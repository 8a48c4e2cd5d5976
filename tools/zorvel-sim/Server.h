// The simulator's network side: one poll() loop over the listening socket,
// the sessions and the stop signals.
#pragma once

#include <functional>

#include "tools/zorvel-sim/Options.h"

namespace zorvel {

// Serves until SIGINT/SIGTERM (or, with --once, until the first session
// ends); `onListening` runs once it listens and the port file is written.
// Returns the process exit code.
int Serve(const Options& options, const std::function<void()>& onListening = {});

}  // namespace zorvel
