// What the system says about a socket descriptor, asked without waiting.
// Internal to the stand-in layer.
#pragma once

namespace winsock::detail {

// The socket's pending error (SO_ERROR), 0 when none; taking it clears it.
int TakePendingError(int fd);
// Bytes that a recv would return now.
int UnreadBytes(int fd);
// What poll() reports for `events` at this moment; 0 when nothing holds.
short ReadyNow(int fd, short events);

}  // namespace winsock::detail
