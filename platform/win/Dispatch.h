// Taking what waits off the thread's queue and dispatching it: the one loop
// behind the framework's ProcessMessages, the blocking socket calls and the
// tests' pumps. Each caller decides only what a quit request means to it.
#pragma once

#include <functional>

namespace win {

// Receives a quit request taken off the queue, in place of dispatching it,
// with its exit code. Empty: the request is dropped.
using QuitHandler = std::function<void(int exitCode)>;

// Takes the next message off the queue and dispatches it, or hands a quit
// request to `onQuit`; false when nothing waits. Never blocks. Safe to nest:
// the message is off the queue before its handler runs.
bool DispatchOne(const QuitHandler& onQuit);

// Takes messages as DispatchOne does until none waits or `keepGoing`, asked
// before each one, says stop (empty: never). Never blocks. Returns how many
// it took, quit requests included.
int DispatchWaiting(const QuitHandler& onQuit, const std::function<bool()>& keepGoing = {});

}  // namespace win
