// What the system says about a socket descriptor, asked without waiting.
// Internal to the stand-in layer.
#pragma once

namespace winsock::detail {

// The socket's pending error (SO_ERROR), 0 when none; taking it clears it.
int TakePendingError(int fd);
// Bytes that a recv would return now, counted up to an urgent mark.
int UnreadBytes(int fd);
// Whether the read position is at an urgent mark: the peer's urgent byte is
// next in the stream, and a recv passes over it.
bool AtUrgentMark(int fd);
// Looks at the next byte a recv would return, taking nothing: 1 when there
// is one, 0 at the end, else the errno (EAGAIN for none yet). A pending error
// is taken by the look, as by a recv.
int PeekNextByte(int fd);
// What poll() reports for `events` at this moment; 0 when nothing holds.
short ReadyNow(int fd, short events);

}  // namespace winsock::detail
