/*
 * Small one-shot queries on a POSIX socket descriptor that never wait and read no data, apart from
 * taking the pending socket error.
 */
#include "platform/winsock/internal/Descriptor.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/winsock/internal/PosixSockets.h"

namespace winsock::detail {

int TakePendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err;
}

int UnreadBytes(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

bool AtUrgentMark(int fd) {
  int atMark = 0;
  return ::ioctl(fd, SIOCATMARK, &atMark) == 0 && atMark != 0;
}

int PeekNextByte(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // Gives 1 when a byte waits, 0 at end of stream, or the positive errno when recv fails, for
  // example EAGAIN when nothing has arrived yet.
  return n >= 0 ? static_cast<int>(n) : errno;
}

short ReadyNow(int fd, short events) {
  pollfd p{fd, events, 0};
  // A zero timeout makes poll only look; a poll error and nothing ready both give 0.
  return ::poll(&p, 1, 0) == 1 ? p.revents : 0;
}

}  // namespace winsock::detail
