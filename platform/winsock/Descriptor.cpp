#include "platform/winsock/internal/Descriptor.h"

#include <sys/ioctl.h>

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

short ReadyNow(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 0) == 1 ? p.revents : 0;
}

}  // namespace winsock::detail
