// The thread's message queue: hidden windows, posted messages, timers, and the
// poll() wait that turns socket readiness into posted messages (the socket
// side of it is in internal/FdWatch.h).
//
// One queue per thread, made on first use. Windows, timers and fd watches
// belong to the thread that made them and are used from that thread only.
// Handlers may pump the queue again (nested); the queue keeps no iterator
// across a handler call and looks every target up again at delivery.
#pragma once

#include <functional>

#include "platform/win/Types.h"

namespace win {

using WndProc = std::function<void(TMessage&)>;

// Hidden windows: a window is only a target id with a procedure behind it.
HWND AllocateHWnd(WndProc proc);
// Drops the window, its timers and every message still queued for it.
void DeallocateHWnd(HWND wnd);
BOOL IsWindow(HWND wnd);
// Windows alive on this thread (for leak checks).
int LiveWindowCount();

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Order of what the queue hands out: posted messages in posting order, then a
// pending quit, then the timer that fell due first; but a timer goes before
// the posted messages when it fell due (strictly) before the condition of
// every one of them arose, so no stream of messages can hold a timer back,
// and a message that arose in time goes first however late the loop saw it. A posted message arose
// when it was posted; a socket notification when its socket could report it (see
// internal/FdWatch.h). Timers are synthesised, never queued, so a timer that
// fell due several times yields one WM_TIMER.
BOOL PeekMessage(MSG& msg, UINT removeFlags);
// Whether a message can be taken now without looking at the watched sockets
// (posted, a quit, or a timer due): a loop that would wait otherwise waits,
// and its wait collects the readiness, so an idle tick costs one poll().
BOOL MessageReady();
// Blocks in poll() until a message can be had; FALSE for WM_QUIT.
BOOL GetMessage(MSG& msg);
LRESULT DispatchMessage(const MSG& msg);

// Starts (or restarts from now) the timer `id` of `wnd`; returns id, or 0 when
// the window does not exist. Due times stay on the grid start + n * elapse.
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse);
BOOL KillTimer(HWND wnd, UINT_PTR id);

// Waits until a message can be had, a timer is due or `timeoutMs` passes
// (-1: no limit), without taking anything off the queue. It may return early
// (a socket became ready but posted nothing): callers look at the queue again.
void WaitMessage(int timeoutMs);

}  // namespace win
