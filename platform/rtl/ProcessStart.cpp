#include "platform/rtl/ProcessStart.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace rtl {
namespace {

void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as every lower one is open by now.
    int held = ::open("/dev/null", O_RDONLY);
    if (held < 0 || held == fd) continue;
    ::dup2(held, fd);
    ::close(held);
  }
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

void PrepareProcess() {
  HoldClosedStandardDescriptors();
  IgnoreFileSizeSignal();
}

}  // namespace rtl
