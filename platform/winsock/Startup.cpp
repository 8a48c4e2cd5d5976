/*
 * Starts and counts the socket layer. WSAStartup checks its arguments, fills WSADATA, checks that
 * a stream socket can be made, ignores SIGPIPE and only then adds one to the count. WSACleanup
 * takes one away but never lets the count go below zero. StartedCount exposes the count; socket()
 * refuses to work while it is zero.
 */
#include <signal.h>
#include "platform/winsock/internal/PosixSockets.h"

#include <atomic>
#include <cstring>

#include "platform/winsock/Winsock.h"
#include "platform/winsock/internal/ErrnoMap.h"

namespace winsock {
namespace {

// Atomic because start-up and clean-up may come from any thread.
std::atomic<int> g_started{0};
constexpr WORD kVersion11 = 0x0101;

// A socket peer that goes away must give an error, never end the process.
void IgnoreSigpipe() {
  // The signal setting applies to the whole process and persists after WSACleanup.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
}

// The test socket is closed at once, so it needs no non-blocking flag.
bool CanMakeStreamSocket() {
  int fd = ::socket(PF_INET, ::SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

// The low byte of the requested version is the major number. A request for 0x0101 or 0x0202 passes
// and is answered as 1.1; 0x0100 and 0x0001 are refused.
int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // Only 1.1 is offered; a request for less cannot be met.
  if ((versionRequested & 0xFF) < 1 || versionRequested == 0x0001) return WSAVERNOTSUPPORTED;
  *data = WSADATA{};
  data->wVersion = kVersion11;
  data->wHighVersion = kVersion11;
  std::strncpy(data->szDescription, "VARDEX Windows Sockets over POSIX", WSADESCRIPTION_LEN);
  std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
  // Fits in the 16-bit field.
  data->iMaxSockets = 32767;
  // By this point WSADATA is already filled, even when the call fails and the count is not raised.
  if (!CanMakeStreamSocket()) return WSASYSNOTREADY;
  IgnoreSigpipe();
  ++g_started;
  return 0;
}

// compare_exchange_weak reloads `count` when it fails, so the loop ends either at zero or after a
// successful decrement. If two threads clean up while the count is 1, one succeeds and the other
// gets WSANOTINITIALISED.
int WSACleanup() {
  int count = g_started.load();
  while (count > 0 && !g_started.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  return detail::Fail(WSANOTINITIALISED);
}

int StartedCount() { return g_started.load(); }

}  // namespace winsock
