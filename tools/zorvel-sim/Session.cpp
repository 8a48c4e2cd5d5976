#include "tools/zorvel-sim/Session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Trace.h"

namespace zorvel {
namespace {

// Large enough that a fast client costs few reads; small enough that the
// answers to one read overshoot the bound by little.
constexpr std::size_t kReadSize = 16 * 1024;

}  // namespace

Session::Session(int fd, const Options& options, Clock::time_point now)
    : FFd(fd), FOptions(options), FDevice(options), FLastActivity(now) {
  std::string greeting = FDevice.Greeting();
  if (!greeting.empty()) Trace("greeting " + rtl::trace::Quoted(greeting));
  FQueue.Add(greeting, now);
  Handle(0, now);
}

Session::~Session() { ::close(FFd); }

short Session::Events() const {
  short events = 0;
  if (!FInputEnded && !FClosing && FQueue.Footprint() < kBound) events |= POLLIN;
  if (FQueue.HasSendable()) events |= POLLOUT;
  return events;
}

void Session::Handle(short revents, Clock::time_point now) {
  if (FEnded) return;
  if (revents & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &length);
    return End("broken: " + std::string(std::strerror(error)));
  }
  if (revents & POLLIN) Read(now);
  // A hang-up is both ways: nothing more can reach the client.
  if (!FEnded && (revents & POLLHUP) && !(revents & POLLIN)) return End("closed by the client");
  if (FEnded) return;
  FQueue.Release(now);
  Write(now);
  if (FEnded) return;
  if (FQueue.Empty() && FClosing) return End("closed after its answer");
  if (FQueue.Empty() && FInputEnded) return End("closed by the client");
  CheckBound(now);
  CheckIdle(now);
}

std::optional<Clock::time_point> Session::Deadline() const {
  std::optional<Clock::time_point> due = FQueue.NextDue();
  if (FOverSince) {
    Clock::time_point limit = *FOverSince + kStallLimit;
    if (!due || limit < *due) due = limit;
  }
  if (auto idle = IdleDeadline(); idle && (!due || *idle < *due)) due = idle;
  return due;
}

std::optional<Clock::time_point> Session::IdleDeadline() const {
  // Owed an answer (held or unsent), the client is waiting, not idle.
  if (FOptions.idleLimitS <= 0 || !FQueue.Empty()) return std::nullopt;
  return FLastActivity + std::chrono::seconds(FOptions.idleLimitS);
}

void Session::Read(Clock::time_point now) {
  char buffer[kReadSize];
  ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
  if (got < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      End("broken: " + std::string(std::strerror(errno)));
    return;
  }
  FLastActivity = now;
  if (got == 0) {
    // It may still read: what it is owed goes out before the session ends.
    FInputEnded = true;
    return;
  }
  FDevice.Receive(std::string_view(buffer, static_cast<std::size_t>(got)),
                  [&](const std::string& line) { Answer(line, now); });
}

void Session::Answer(const std::string& line, Clock::time_point now) {
  if (FClosing) return;  // --close: the first answer was the last
  Trace("command " + rtl::trace::Quoted(Device::Masked(line)));
  std::string shown = (FOptions.echo ? Device::Masked(line) + "\r\n" : "") + FDevice.Answer(line);
  Trace("answer" +
        (FOptions.answerDelayMs > 0 ? " in " + std::to_string(FOptions.answerDelayMs) + " ms"
                                    : std::string()) +
        " " + rtl::trace::Quoted(shown));
  FQueue.Add(FDevice.Reply(line), now + std::chrono::milliseconds(FOptions.answerDelayMs));
  FClosing = FOptions.closeAfterAnswer;
}

void Session::Write(Clock::time_point now) {
  while (FQueue.HasSendable()) {
    std::string_view bytes = FQueue.Sendable();
    ssize_t sent = ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        End("broken: " + std::string(std::strerror(errno)));
      return;
    }
    FQueue.Consume(static_cast<std::size_t>(sent));
    FLastActivity = now;
  }
}

void Session::CheckBound(Clock::time_point now) {
  // Over the bound only because answers are held back is no fault of the
  // client's; over it with answers it does not take is.
  if (FQueue.Footprint() < kBound || !FQueue.HasSendable()) {
    FOverSince.reset();
    return;
  }
  if (!FOverSince) FOverSince = now;
  if (now - *FOverSince >= kStallLimit)
    End("closed: its answers went unread for " + std::to_string(kStallLimit.count()) + " s");
}

void Session::CheckIdle(Clock::time_point now) {
  if (auto idle = IdleDeadline(); idle && now >= *idle)
    End("closed: it sent nothing for " + std::to_string(FOptions.idleLimitS) + " s");
}

void Session::End(std::string_view why) {
  if (FEnded) return;
  FEnded = true;
  Trace(why);
}

}  // namespace zorvel
