// IPv4 addresses between the Windows Sockets layout and the system's.
// Internal to the stand-in layer.
#pragma once

#include "platform/winsock/Winsock.h"
#include "platform/winsock/internal/PosixSockets.h"

namespace winsock::detail {

::sockaddr_in ToPosix(const sockaddr_in& in);
sockaddr_in FromPosix(const ::sockaddr_in& in);
// Whether a caller's address argument is there and has room for a
// sockaddr_in; the calls fail with WSAEFAULT when it has not.
bool RoomForAddress(const void* name, const int* length);

}  // namespace winsock::detail
