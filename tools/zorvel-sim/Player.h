// One connection's replay of a recorded run: the device's blocks with their
// recorded bytes and spacing, the greeting's timed from the accept and the
// answer's from the moment the command arrives, then the device's end as
// recorded. A command unlike the recorded one is said on standard error and
// in the trace; the replay goes on. Owns its descriptor; the recording must
// outlive it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/zorvel-sim/Client.h"
#include "tools/zorvel-sim/Recording.h"

namespace zorvel::replay {

class Player : public Client {
 public:
  Player(int fd, const Recording& recording, Clock::time_point now);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  int Fd() const override { return FFd; }
  short Events() const override;
  void Handle(short revents, Clock::time_point now) override;
  bool Ended() const override { return FDone; }
  std::optional<Clock::time_point> Deadline() const override;

 private:
  // One part of the run: its blocks, timed from its start.
  struct Part {
    const std::vector<Block>* blocks;
    std::optional<Clock::time_point> start;  // none yet: the command has not come
    std::size_t next = 0;
    bool Done() const { return next >= blocks->size(); }
  };

  void Read(Clock::time_point now);
  void TakeCommand(std::string_view bytes, Clock::time_point now);
  void Play(Clock::time_point now);
  // The part now playing: the greeting, then the answer once the command came.
  Part* Playing();
  std::optional<Clock::time_point> EndDue() const;
  bool SendDue(Part& part, Clock::time_point now);
  void EndAsRecorded();
  void Finish(std::string_view why);

  int FFd;
  const Recording& FRecording;
  Part FGreeting, FAnswer;
  std::string FSending;  // the block going out, from FSent on
  std::size_t FSent = 0;
  bool FBlocked = false;      // the socket took no more: wait for POLLOUT
  std::string FCommand;       // what arrived of the command
  std::size_t FLineEnds = 0;  // its CRs so far
  bool FDeviceEnded = false;  // closed (or nothing) as recorded: only reads now
  bool FReset = false;
  bool FDone = false;
};

}  // namespace zorvel::replay
