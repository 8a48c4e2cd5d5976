#include "tools/zorvel-sim/Player.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/Trace.h"
#include "tools/zorvel-sim/Device.h"
#include "tools/zorvel-sim/Replay.h"

namespace zorvel::replay {
namespace {

constexpr std::size_t kReadSize = 16 * 1024;
// What is kept of a command that never ends as the recorded one does.
constexpr std::size_t kMostCommand = 64 * 1024;

std::size_t LineEnds(std::string_view bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r'));
}

// A command as the trace may show it: the password, whatever it is, hidden.
std::string Shown(const std::string& command) {
  std::string line = command;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return rtl::trace::Quoted(Device::Masked(line));
}

}  // namespace

Player::Player(int fd, const Recording& recording, Clock::time_point now)
    : FFd(fd),
      FRecording(recording),
      FGreeting{&recording.greeting, now},
      FAnswer{&recording.answer, std::nullopt} {
  // Each block goes out as its own segment, as the device sent it.
  int on = 1;
  ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Trace("replay starts");
  Play(now);
}

Player::~Player() {
  if (FReset) {
    linger abort{1, 0};  // a close that resets, as the device's did
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(FFd);
}

short Player::Events() const {
  if (FDone) return 0;
  return static_cast<short>(POLLIN | (FBlocked ? POLLOUT : 0));
}

std::optional<Clock::time_point> Player::Deadline() const {
  if (FBlocked || FDone || !FSending.empty()) return std::nullopt;
  for (const Part* part : {&FGreeting, &FAnswer}) {
    if (!part->start) return std::nullopt;
    if (!part->Done())
      return *part->start + std::chrono::milliseconds((*part->blocks)[part->next].at);
  }
  return EndDue();
}

void Player::Handle(short revents, Clock::time_point now) {
  if (FDone) return;
  if (revents & POLLERR) return Finish("broken by the client");
  if (revents & POLLOUT) FBlocked = false;
  if (revents & POLLIN) Read(now);
  if (!FDone && (revents & POLLHUP) && !(revents & POLLIN)) return Finish("closed by the client");
  Play(now);
}

void Player::Read(Clock::time_point now) {
  char buffer[kReadSize];
  ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
  if (got < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Finish("broken by the client");
    return;
  }
  if (got == 0) return Finish("closed by the client");
  TakeCommand(std::string_view(buffer, static_cast<std::size_t>(got)), now);
}

// The command is whole when as many CRs came as the recorded one holds (one
// at least: a recorded command whose end went missing still ends in one).
void Player::TakeCommand(std::string_view bytes, Clock::time_point now) {
  const std::size_t wanted = std::max<std::size_t>(1, LineEnds(FRecording.command));
  if (!FRecording.hasCommand || FLineEnds >= wanted) return;
  for (char c : bytes) {
    if (FCommand.size() < kMostCommand) FCommand += c;
    if (c == '\r' && ++FLineEnds == wanted) break;
  }
  if (FLineEnds < wanted) return;
  if (SameCommand(FRecording.command, FRecording.commandMasked, FCommand)) {
    Trace("command as recorded");
  } else {
    const std::string said =
        "the command differs from the recorded one: recorded " +
        rtl::trace::Quoted(FRecording.command.substr(0, FRecording.command.find('\r'))) +
        ", received " + Shown(FCommand);
    Say("replay, session " + std::to_string(FFd) + ": " + said);
    Trace(said);
  }
  // The answer is timed from now; a greeting still playing finishes first.
  FAnswer.start = now;
}

void Player::Play(Clock::time_point now) {
  while (!FDone && !FBlocked) {
    Part* part = Playing();
    if (part == nullptr || !SendDue(*part, now)) break;
  }
  if (FDone || FBlocked || FDeviceEnded || !FSending.empty() || Playing() != nullptr) return;
  if (std::optional<Clock::time_point> due = EndDue(); due && now >= *due) EndAsRecorded();
}

Player::Part* Player::Playing() {
  if (!FGreeting.Done()) return &FGreeting;
  if (FAnswer.start && !FAnswer.Done()) return &FAnswer;
  return nullptr;
}

// The device's end, timed from the part it was recorded in, once the
// blocks before it went out.
std::optional<Clock::time_point> Player::EndDue() const {
  if (FDeviceEnded || !FGreeting.Done()) return std::nullopt;
  if (!FRecording.endAfterCommand)
    return *FGreeting.start + std::chrono::milliseconds(FRecording.endAt);
  if (!FAnswer.start || !FAnswer.Done()) return std::nullopt;
  return *FAnswer.start + std::chrono::milliseconds(FRecording.endAt);
}

// Sends what of `part` is due; true when a block went whole and more may be due.
bool Player::SendDue(Part& part, Clock::time_point now) {
  if (FSending.empty()) {
    const Block& block = (*part.blocks)[part.next];
    if (now < *part.start + std::chrono::milliseconds(block.at)) return false;
    FSending = block.Bytes();
    FSent = 0;
  }
  while (FSent < FSending.size()) {
    ssize_t sent =
        ::send(FFd, FSending.data() + FSent, FSending.size() - FSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      FBlocked = true;
      return false;
    }
    if (sent < 0) {
      Finish("broken: " + std::string(std::strerror(errno)));
      return false;
    }
    FSent += static_cast<std::size_t>(sent);
  }
  FSending.clear();
  ++part.next;
  return true;
}

void Player::EndAsRecorded() {
  FDeviceEnded = true;
  switch (FRecording.end) {
    case DeviceEnd::Reset:
      FReset = true;
      return Finish("reset as recorded");
    case DeviceEnd::Close:
      // The device's side ends; what the client still sends is read away.
      ::shutdown(FFd, SHUT_WR);
      return Trace("closed as recorded");
    case DeviceEnd::None:
      return;
  }
}

void Player::Finish(std::string_view why) {
  if (FDone) return;
  FDone = true;
  Trace(why);
}

}  // namespace zorvel::replay
