// What one session owes its client: answers in the order of their commands,
// each held until its own moment, then sent as the socket takes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel {

using Clock = std::chrono::steady_clock;

class AnswerQueue {
 public:
  // Queues `bytes` to go out at `due`, after everything queued before.
  void Add(std::string_view bytes, Clock::time_point due);
  // Makes sendable every answer that is due by `now`.
  void Release(Clock::time_point now);

  // The next sendable bytes (a piece of them); empty when none is due.
  std::string_view Sendable() const;
  // Drops the first `count` sendable bytes, which went out.
  void Consume(std::size_t count);

  bool HasSendable() const { return FSendable > 0; }
  bool Empty() const { return FChunks.empty(); }
  // When the next held answer falls due; nullopt when none is held.
  std::optional<Clock::time_point> NextDue() const;
  // The memory the queue holds for its answers, bookkeeping included: what
  // the session's bound is measured against.
  std::size_t Footprint() const;

 private:
  struct Held {
    Clock::time_point due;
    std::size_t size;
  };
  // Bytes in pieces of a fixed capacity, so a long queue never asks for one
  // block twice its size, and a drained one holds nothing.
  std::deque<std::string> FChunks;
  std::size_t FFront = 0;     // bytes of FChunks.front() already sent
  std::size_t FBytes = 0;     // bytes queued and not sent
  std::size_t FSendable = 0;  // of them, due ones (at the front)
  std::deque<Held> FHeld;     // the rest, oldest first
};

}  // namespace zorvel
