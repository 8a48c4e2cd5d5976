/*
 * Closes owned descriptors, and retries poll and write when a signal interrupts them, so callers
 * see only success, time-out or failure.
 */
#include "bench/support/Fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The time-out is recomputed from the deadline on each pass, so a retry after EINTR does not
    // extend the wait.
    const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace bench
