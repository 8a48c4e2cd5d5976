// Pumping the thread's queue in tests: what waits now, or with real time,
// bounded so a broken loop fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>

#include "platform/win/Dispatch.h"
#include "platform/win/MessageQueue.h"

namespace testing_support {

// Dispatches everything that waits now, without blocking; returns how many.
inline int PumpWaiting() { return win::DispatchWaiting({}); }

// Handles messages until `done()` holds or `timeoutMs` passes; returns done().
// Looks at both after every message, so a flood of messages cannot hold it.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    win::DispatchWaiting({}, [&] { return !done() && Clock::now() < deadline; });
    if (done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    win::WaitMessage(static_cast<int>(left.count()));
  }
}

// Handles messages for `ms` milliseconds (to show that nothing more comes).
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace testing_support
