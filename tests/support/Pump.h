// Pumping the thread's queue in tests: what waits now, or with real time,
// bounded so a broken loop fails instead of hanging.
#pragma once

#include <functional>

#include "platform/win/Dispatch.h"
#include "platform/win/MessageQueue.h"
#include "tests/support/Clock.h"

namespace testing_support {

// Dispatches everything that waits now, without blocking; returns how many.
inline int PumpWaiting() { return win::DispatchWaiting({}); }

// Handles messages until `done()` holds or `timeoutMs` passes; returns done().
// Looks at both after every message, so a flood of messages cannot hold it.
// `handled`, when given, gets how many messages were dispatched.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000,
                      int* handled = nullptr) {
  const auto deadline = AfterMs(timeoutMs);
  for (;;) {
    const int taken =
        win::DispatchWaiting({}, [&] { return !done() && SteadyClock::now() < deadline; });
    if (handled != nullptr) *handled += taken;
    if (done()) return true;
    if (SteadyClock::now() >= deadline) return false;
    win::WaitMessage(MillisecondsUntil(deadline));
  }
}

// Handles messages for `ms` milliseconds (to show that nothing more comes);
// returns how many there were.
inline int PumpFor(int ms) {
  int handled = 0;
  PumpUntil([] { return false; }, ms, &handled);
  return handled;
}

}  // namespace testing_support
