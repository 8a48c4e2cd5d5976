// The queue's hook for I/O sources, for Windows Sockets alone: its sockets
// become posted messages here. Internal to the stand-in layer; the program
// waits through WaitMessage, GetMessage and the dispatch helpers instead.
//
// Watches belong to the calling thread's queue, like its windows and timers.
#pragma once

#include <functional>

#include "platform/win/Types.h"

namespace win {

// Posts a message whose condition arose at `arose` (a tick), earlier than
// now: the queue orders it against timers by that moment, not by when the
// loop got round to seeing it.
BOOL PostMessageArisen(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD arose);

// I/O sources the queue polls whenever it waits or peeks. `onReady` is called
// with poll's revents and usually posts a message; events 0 pauses the watch.
using FdReady = std::function<void(short revents)>;
void WatchFd(int fd, short events, FdReady onReady);
void UnwatchFd(int fd);

// Called the first time the queue weighs timers that fell due, once per due
// time, with the tick the earliest of them fell due at: what the I/O sources
// hold at this look arrived in time for those timers, also when the thread
// was busy when they fell due. It must not pump the queue. One per thread.
using TimerDueLook = std::function<void(DWORD due)>;
void SetTimerDueLook(TimerDueLook look);

// Waits until a message can be had, a timer is due, `fd` (when >= 0) reports
// one of `events`, or `timeoutMs` passes (-1: no limit). Readiness of watched
// fds is handed to their handlers first. Returns the revents of `fd`.
short WaitForWork(int fd, short events, int timeoutMs);

}  // namespace win
