#include "platform/rtl/internal/FdWrite.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace rtl::detail {

// A reader that went away must give a failed write (EPIPE), not end the process.
void IgnoreBrokenPipe() {
  static const bool ignored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  (void)ignored;
}

int WriteAll(int fd, std::string_view text) {
  IgnoreBrokenPipe();
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: give up rather than loop
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace rtl::detail
