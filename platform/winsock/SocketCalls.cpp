// The calls that may block: connect, accept, send and recv. On a socket
// with notifications selected they make one attempt; otherwise they wait in
// poll() and dispatch the thread's messages meanwhile.
#include <cerrno>

#include "platform/win/Dispatch.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/internal/FdWatch.h"
#include "platform/winsock/Winsock.h"
#include "platform/winsock/internal/Addresses.h"
#include "platform/winsock/internal/Blocking.h"
#include "platform/winsock/internal/Descriptor.h"
#include "platform/winsock/internal/ErrnoMap.h"
#include "platform/winsock/internal/Notifications.h"
#include "platform/winsock/internal/PosixSockets.h"
#include "platform/winsock/internal/SocketTable.h"

namespace winsock {
namespace {

using detail::Fail;
using detail::FailFromErrno;
using detail::FindSocket;
using detail::Phase;
using detail::SocketEntry;

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }

// Runs `attempt` (a POSIX call that returns -1 with errno) until it stops
// answering "would block", waiting for `events` on the socket in poll() and
// dispatching the thread's messages meanwhile.
template <class Attempt>
long BlockingCall(SOCKET s, short events, Attempt attempt) {
  detail::BlockingScope scope;
  if (scope.Refused()) return Fail(WSAEINPROGRESS);
  bool quitSeen = false;
  int quitCode = 0;
  long result;
  for (;;) {
    SocketEntry* e = FindSocket(s);
    if (e == nullptr) {  // closed by a handler meanwhile
      result = Fail(WSAEINTR);
      break;
    }
    result = attempt(*e);
    if (result >= 0 || !WouldBlock(errno)) {
      if (result < 0) result = FailFromErrno();
      break;
    }
    // What waits is dispatched, as the blocking hook of the original does; a
    // quit request met here is kept for the loop that owns it.
    win::DispatchWaiting([&](int code) {
      quitSeen = true;
      quitCode = code;
    });
    if (scope.Cancelled()) {
      result = Fail(WSAEINTR);
      break;
    }
    if ((e = FindSocket(s)) != nullptr) win::WaitForWork(e->fd, events, -1);
  }
  if (quitSeen) win::PostQuitMessage(quitCode);
  return result;
}

// One attempt on a socket with notifications selected (non-blocking), or the
// blocking wait otherwise; a failure is recorded as the last error.
template <class Attempt>
long AttemptOrBlock(SOCKET s, SocketEntry& e, short events, Attempt attempt) {
  if (!e.nonBlocking) return BlockingCall(s, events, attempt);
  long result = attempt(e);
  return result < 0 ? FailFromErrno() : result;
}

// A non-blocking connect: the outcome always comes by FD_CONNECT; only errors
// found without the network (no route, address not available) fail at once.
int ConnectWithoutBlocking(SOCKET s, SocketEntry& e, int err) {
  if (err == 0 || err == EINPROGRESS) {
    e.phase = Phase::Connecting;
    detail::RearmFromNow(s);
  } else if (err == ECONNREFUSED || err == ETIMEDOUT) {
    detail::PostConnectOutcome(s, detail::FromErrno(err));
  } else {
    return Fail(detail::FromErrno(err));
  }
  return Fail(WSAEWOULDBLOCK);
}

// One look at a connect in progress: "would block" until its outcome is known.
long ConnectOutcome(SocketEntry& entry) {
  if (detail::ReadyNow(entry.fd, POLLOUT) == 0) {
    errno = EINPROGRESS;
    return -1;
  }
  int soError = detail::TakePendingError(entry.fd);
  // Made and already reset: connected, and the reset is kept for later calls.
  detail::KeepConnectionError(entry, soError);
  errno = soError;
  return soError == 0 || detail::IsBrokenConnection(soError) ? 0 : -1;
}

int ConnectBlocking(SOCKET s, SocketEntry& e, int err) {
  if (err == 0) {
    e.phase = Phase::Connected;
    return 0;
  }
  if (err != EINPROGRESS) return Fail(detail::FromErrno(err));
  long result = BlockingCall(s, POLLOUT, ConnectOutcome);
  if (SocketEntry* done = FindSocket(s); result == 0 && done != nullptr)
    done->phase = Phase::Connected;
  return static_cast<int>(result);
}

// The accepted socket reports to the listening socket's window, message and
// mask (when the listening socket is still there: a handler may close it).
void InheritSelection(SOCKET listeningSocket, SOCKET accepted) {
  SocketEntry* e = FindSocket(accepted);
  e->phase = Phase::Connected;
  if (const SocketEntry* listening = FindSocket(listeningSocket); listening != nullptr) {
    e->nonBlocking = listening->nonBlocking;
    e->selection = listening->selection;
  }
  detail::RearmFromNow(accepted);
}

// A blocking send returns when all of it is with the system.
int SendAllBlocking(SOCKET s, const char* buffer, int length) {
  int sent = 0;
  long result = BlockingCall(s, POLLOUT, [&](SocketEntry& entry) -> long {
    while (sent < length) {
      ssize_t n = ::send(entry.fd, buffer + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
      if (n < 0) {
        detail::KeepConnectionError(entry, errno);
        return -1;
      }
      sent += static_cast<int>(n);
    }
    return sent;
  });
  return static_cast<int>(result);
}

}  // namespace

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  if (!detail::RoomForAddress(name, &nameLength)) return Fail(WSAEFAULT);
  ::sockaddr_in address = detail::ToPosix(*reinterpret_cast<const sockaddr_in*>(name));
  int rc = ::connect(e->fd, reinterpret_cast<::sockaddr*>(&address), sizeof address);
  int err = rc == 0 ? 0 : errno;
  return e->nonBlocking ? ConnectWithoutBlocking(s, *e, err) : ConnectBlocking(s, *e, err);
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
  SocketEntry* listening = FindSocket(s);
  if (listening == nullptr) return Fail(WSAENOTSOCK);
  if (listening->phase != Phase::Listening) return Fail(WSAEINVAL);
  if (address != nullptr && !detail::RoomForAddress(address, addressLength)) return Fail(WSAEFAULT);
  ::sockaddr_in peer{};
  auto attempt = [&peer](SocketEntry& entry) -> long {
    socklen_t length = sizeof peer;
    return ::accept4(entry.fd, reinterpret_cast<::sockaddr*>(&peer), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  };
  long fd = AttemptOrBlock(s, *listening, POLLIN, attempt);
  detail::ReenableAccept(s);
  if (fd < 0) return INVALID_SOCKET;

  SOCKET accepted = detail::Adopt(static_cast<int>(fd));
  if (accepted == INVALID_SOCKET) return INVALID_SOCKET;
  InheritSelection(s, accepted);
  if (address != nullptr) {
    *reinterpret_cast<sockaddr_in*>(address) = detail::FromPosix(peer);
    *addressLength = sizeof(sockaddr_in);
  }
  return accepted;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  if (flags != 0) return Fail(WSAEOPNOTSUPP);
  // Linux answers EPIPE for a socket that never connected.
  if (e->phase != Phase::Connected && e->phase != Phase::Connecting) return Fail(WSAENOTCONN);
  if (!e->nonBlocking) return SendAllBlocking(s, buffer, length);
  ssize_t n = ::send(e->fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  detail::KeepConnectionError(*e, errno);
  return FailFromErrno();
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return Fail(WSAENOTSOCK);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  if (flags != 0) return Fail(WSAEOPNOTSUPP);
  auto attempt = [&](SocketEntry& entry) -> long {
    long n = ::recv(entry.fd, buffer, static_cast<size_t>(length), 0);
    if (n < 0) detail::KeepConnectionError(entry, errno);
    // The system reads a reset connection as ended once its error was taken;
    // it stays a reset, never a graceful close.
    if (n == 0 && length > 0 && entry.keptError != 0) {
      errno = entry.keptError;
      return -1;
    }
    return n;
  };
  long n = AttemptOrBlock(s, *e, POLLIN, attempt);
  // Every recv, failed or partial, re-enables FD_READ.
  detail::ReenableRead(s, static_cast<int>(n));
  return static_cast<int>(n);
}

}  // namespace winsock
