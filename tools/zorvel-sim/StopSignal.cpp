#include "tools/zorvel-sim/StopSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zorvel::stop {
namespace {

volatile sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};
std::atomic<const char*> g_fifo{nullptr};

void OnStop(int) {
  const int saved = errno;
  g_requested = 1;
  char byte = 1;
  // Non-blocking: when the pipe is full, a byte is waiting already.
  const ssize_t written = ::write(g_pipe[1], &byte, 1);
  (void)written;
  if (const char* fifo = g_fifo.load()) (void)::open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  errno = saved;
}

}  // namespace

bool Install() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns to look at the flag
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Requested() { return g_requested != 0; }

void Request() { OnStop(0); }

int Descriptor() { return g_pipe[0]; }

void UnblockFifoOnStop(const char* fifo) { g_fifo.store(fifo); }

}  // namespace zorvel::stop
