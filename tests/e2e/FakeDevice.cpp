/*
 * Plays a scripted device for a test: a thread accepts one connection on a loopback listener and
 * runs the script on a DeviceSession, which records what is sent and received in a DeviceLog. An
 * eventfd marks the end of the run; Finish writes to it and joins the thread, so the script's
 * waits wake at once and the log is read only after the join. Waits poll the connection together
 * with that eventfd, except ReadToEnd, which keeps reading after the run ends until the peer
 * closes.
 */
#include "tests/e2e/FakeDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace e2e {
namespace {

using testing_support::AfterMs;
using testing_support::Fd;
using testing_support::MillisecondsUntil;

// Waits for a peer on the listener until one comes, the run is over or 10 s passed.
Fd AcceptOne(testing_support::LoopbackListener& listener, int runOver) {
  pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {runOver, POLLIN, 0}};
  // A 10 s timeout, a poll error or the run's end with no peer waiting gives an empty Fd, and the
  // thread returns without running the script.
  if (::poll(fds, 2, 10000) <= 0 || fds[0].revents == 0) return Fd();
  return listener.Accept(0);
}

}  // namespace

DeviceSession::Ready DeviceSession::WaitFor(short events, Clock::time_point deadline,
                                            bool untilRunOver) const {
  for (;;) {
    pollfd fds[2] = {{FConnection.Get(), events, 0}, {FRunOver, POLLIN, 0}};
    // With untilRunOver false only the connection is polled, so the run's end does not stop the
    // wait.
    int n = ::poll(fds, untilRunOver ? 2 : 1, MillisecondsUntil(deadline));
    // Retried with the same deadline; MillisecondsUntil gives what remains of it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Ready::TimeOut;
    // What the connection has is taken before the end of the run is noticed.
    return fds[0].revents != 0 ? Ready::Connection : Ready::RunOver;
  }
}

void DeviceSession::Logged(std::string_view bytes) {
  FLog.receivedBytes += bytes.size();
  // Room is kKeptBytes less what is kept, clamped at 0, so only the first kKeptBytes are kept
  // while receivedBytes counts all.
  std::size_t room = DeviceLog::kKeptBytes - std::min(FLog.received.size(), DeviceLog::kKeptBytes);
  FLog.received.append(bytes.substr(0, room));
}

bool DeviceSession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT makes a full
    // buffer return EAGAIN so the wait goes through WaitFor, which also ends with the run.
    ssize_t n = ::send(FConnection.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      FLog.sentBytes += static_cast<std::uint64_t>(n);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Up to 60 s for room; a timeout or the run's end gives false without marking the peer gone.
      if (WaitFor(POLLOUT, AfterMs(60000)) == Ready::Connection) continue;
      return false;
    }
    // Any other failure, including a send that returned 0, marks the peer gone.
    FLog.peerGone = true;
    return false;
  }
  return true;
}

void DeviceSession::Flood(const Pattern& pattern, std::uint64_t count) {
  for (std::uint64_t offset = 0; offset < count;) {
    std::string_view piece = pattern.From(offset);
    // Each piece is at most 64 KiB and never past count: count 100000 at offset 65536 allows 34464
    // bytes.
    piece = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                std::min<std::size_t>(piece.size(), 1 << 16), count - offset)));
    if (!Send(piece)) return;
    offset += piece.size();
  }
}

std::string DeviceSession::ReadCommand(int timeoutMs) {
  std::string got;
  auto deadline = AfterMs(timeoutMs);
  while (got.find('\r') == std::string::npos) {
    if (WaitFor(POLLIN, deadline) != Ready::Connection) break;
    char c;
    // One byte per recv, so nothing after the CR is taken off the socket.
    if (::recv(FConnection.Get(), &c, 1, 0) != 1) break;
    got += c;
  }
  // Logged even when the deadline or the run's end cut it short without a CR.
  Logged(got);
  return got;
}

void DeviceSession::ReadToEnd(int timeoutMs) {
  auto deadline = AfterMs(timeoutMs);
  // Not cut short by the end of the run: vardex's end of stream comes with it.
  while (WaitFor(POLLIN, deadline, false) == Ready::Connection) {
    char buffer[16384];
    ssize_t n = ::recv(FConnection.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the peer's end of stream; any other error also ends the read.
    if (n <= 0) return;
    Logged(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

void DeviceSession::Pause(int ms) {
  // Sleeps ms unless the run ends first, so a script pausing past the program's end does not hold
  // up Finish.
  pollfd p{FRunOver, POLLIN, 0};
  ::poll(&p, 1, ms);
}

void DeviceSession::WaitForRunEnd(int timeoutMs) { Pause(timeoutMs); }

void DeviceSession::SendUrgent(char byte) { testing_support::SendUrgentByte(FConnection, byte); }

void DeviceSession::Reset() { testing_support::ResetAndClose(FConnection); }

void DeviceSession::HalfClose() { ::shutdown(FConnection.Get(), SHUT_WR); }

// Assigning an empty Fd gives up the connection held.
void DeviceSession::Close() { FConnection = Fd(); }

FakeDevice::FakeDevice(Script script)
    : FRunOver(::eventfd(0, EFD_CLOEXEC)), FThread([this, script = std::move(script)] {
        Fd connection = AcceptOne(FListener, FRunOver.Get());
        if (connection.Get() < 0) return;
        FLog.accepted = true;
        DeviceSession session(std::move(connection), FRunOver.Get(), FLog);
        try {
          // An exception from the script is recorded in FLog.failure rather than leaving the
          // thread, where it would end the process.
          script(session);
        } catch (const std::exception& e) {
          FLog.failure = e.what();
        }
      }) {}

FakeDevice::~FakeDevice() {
  // Finishes a device the test did not finish, so the thread is joined before the members it uses
  // go.
  if (FThread.joinable()) Finish();
}

DeviceLog FakeDevice::Finish() {
  std::uint64_t one = 1;
  (void)!::write(FRunOver.Get(), &one, sizeof one);
  // The joinable check lets Finish be called again, as the destructor may.
  if (FThread.joinable()) FThread.join();
  return FLog;
}

}  // namespace e2e
