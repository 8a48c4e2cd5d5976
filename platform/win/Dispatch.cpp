/*
 * Pumps the thread's queue: DispatchOne peeks with removal and either dispatches the message or
 * hands WM_QUIT to onQuit, and DispatchWaiting repeats that.
 */
#include "platform/win/Dispatch.h"

#include "platform/win/MessageQueue.h"

namespace win {

bool DispatchOne(const QuitHandler& onQuit) {
  MSG msg;
  if (!PeekMessage(msg, PM_REMOVE)) return false;
  if (msg.message != WM_QUIT) {
    DispatchMessage(msg);
    return true;
  }
  if (onQuit) onQuit(static_cast<int>(msg.wParam));
  return true;
}

int DispatchWaiting(const QuitHandler& onQuit, const std::function<bool()>& keepGoing) {
  int taken = 0;
  while ((!keepGoing || keepGoing()) && DispatchOne(onQuit)) ++taken;
  return taken;
}

}  // namespace win
