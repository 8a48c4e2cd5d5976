// The notification engine behind WSAAsyncSelect: what the queue watches for
// each socket, and what it posts when the socket becomes ready. Internal to
// the stand-in layer; runs on the thread that owns the socket table, and
// posts to that thread's queue (a window is always one of its own).
#pragma once

#include "platform/winsock/Winsock.h"

namespace winsock::detail {

// Recomputes what the queue polls for on behalf of `s`; call it after every
// change of the socket's phase, selection or latches.
void Rearm(SOCKET s);
// The same for a socket that can report from now on (a connect started, a
// connection accepted): what it posts later carries this moment.
void RearmFromNow(SOCKET s);
// Posts at once the selected conditions that already hold (a new selection).
void PostConditionsThatHold(SOCKET s);
// Re-enables FD_READ after a recv that returned `received` (negative: it
// failed): posts another when unread bytes remain, carrying the moment of a
// timer they arrived in time for while any of those remain unread.
void ReenableRead(SOCKET s, int received);
// Re-enables FD_ACCEPT after accept: posts another when a peer still waits.
void ReenableAccept(SOCKET s);
// Posts FD_CONNECT for a non-blocking connect whose outcome is known now.
void PostConnectOutcome(SOCKET s, int error);

}  // namespace winsock::detail
