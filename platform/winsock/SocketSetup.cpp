// The socket calls that never block: making a socket, naming it, listening,
// selecting its notifications and closing it.
#include <cerrno>

#include "platform/win/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "platform/winsock/internal/Addresses.h"
#include "platform/winsock/internal/ErrnoMap.h"
#include "platform/winsock/internal/Notifications.h"
#include "platform/winsock/internal/PosixSockets.h"
#include "platform/winsock/internal/SocketTable.h"

namespace winsock {

using detail::Fail;
using detail::FailFromErrno;
using detail::FindSocket;
using detail::SocketEntry;

SOCKET socket(int af, int type, int protocol) {
  if (StartedCount() == 0) return Fail(WSANOTINITIALISED);
  if (af != AF_INET) return Fail(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return Fail(WSAESOCKTNOSUPPORT);
  if (protocol != 0 && protocol != IPPROTO_TCP) return Fail(WSAEPROTONOSUPPORT);
  int fd = ::socket(PF_INET, ::SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailFromErrno();
  return detail::Adopt(fd);
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  if (!detail::RoomForAddress(name, &nameLength)) return Fail(WSAEFAULT);
  ::sockaddr_in address = detail::ToPosix(*reinterpret_cast<const sockaddr_in*>(name));
  // Like the original, a port whose old connections linger may be bound again.
  int on = 1;
  if (address.sin_port != 0) ::setsockopt(e->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(e->fd, reinterpret_cast<::sockaddr*>(&address), sizeof address) != 0)
    return FailFromErrno();
  return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  if (!detail::RoomForAddress(name, nameLength)) return Fail(WSAEFAULT);
  ::sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(e->fd, reinterpret_cast<::sockaddr*>(&address), &length) != 0)
    return FailFromErrno();
  *reinterpret_cast<sockaddr_in*>(name) = detail::FromPosix(address);
  *nameLength = sizeof(sockaddr_in);
  return 0;
}

int listen(SOCKET s, int backlog) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  // The system lets only a socket that never connected listen.
  if (::listen(e->fd, backlog) != 0) return FailFromErrno();
  e->phase = detail::Phase::Listening;
  detail::Rearm(s);
  return 0;
}

int closesocket(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  int fd = e->fd;
  detail::RemoveSocket(s);
  ::close(fd);
  return 0;
}

int WSAAsyncSelect(SOCKET s, win::HWND window, win::UINT message, long events) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  // IsWindow knows only this thread's windows, so notifications always go to
  // the queue of the thread that owns the socket table.
  if (events != 0 && !win::IsWindow(window)) return Fail(WSAEINVAL);
  e->nonBlocking = true;
  e->selection = detail::Selection{events == 0 ? 0 : window, message, events};
  detail::PostConditionsThatHold(s);
  return 0;
}

int OpenSocketCount() { return detail::SocketCount(); }

}  // namespace winsock
