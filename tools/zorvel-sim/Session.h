// One client's connection: reads its commands, answers each at its own
// moment, and never waits on it. What it owes the client is bounded: over
// the bound it reads no more until the client takes its answers, and a
// client that leaves it over the bound too long is closed, and so is one
// that sends nothing for the idle limit while it is owed nothing, as a
// device logs out an idle user.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tools/zorvel-sim/AnswerQueue.h"
#include "tools/zorvel-sim/Client.h"
#include "tools/zorvel-sim/Device.h"
#include "tools/zorvel-sim/Options.h"

namespace zorvel {

class Session : public Client {
 public:
  // What a session may owe its client before it stops reading.
  static constexpr std::size_t kBound = 512 * 1024;
  // How long a client may leave it over the bound, its answers unread.
  static constexpr std::chrono::seconds kStallLimit{3};

  // Takes `fd` (non-blocking) and greets the client.
  Session(int fd, const Options& options, Clock::time_point now);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int Fd() const { return FFd; }
  // The poll events it waits for now (POLLIN, POLLOUT or neither).
  short Events() const;
  // Handles what poll reported, then sends what is due by `now` and checks
  // the bound. After it, Ended() may be true (the reason is traced).
  void Handle(short revents, Clock::time_point now);
  bool Ended() const { return FEnded; }
  // The next moment Handle has something to do without any event.
  std::optional<Clock::time_point> Deadline() const;

 private:
  void Read(Clock::time_point now);
  void Answer(const std::string& line, Clock::time_point now);
  void Write(Clock::time_point now);
  void CheckBound(Clock::time_point now);
  void CheckIdle(Clock::time_point now);
  std::optional<Clock::time_point> IdleDeadline() const;
  void End(std::string_view why);

  int FFd;
  const Options& FOptions;
  Device FDevice;
  AnswerQueue FQueue;
  bool FInputEnded = false;  // the client sent its last byte
  bool FClosing = false;     // --close: no more commands after an answer
  bool FEnded = false;
  std::optional<Clock::time_point> FOverSince;  // over the bound with answers unread
  Clock::time_point FLastActivity;              // the last byte either way
};

}  // namespace zorvel
