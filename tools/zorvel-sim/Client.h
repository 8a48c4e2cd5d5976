// A connection the server drives from its poll loop: the built-in device's
// Session, or a replay's Player. The server owns it; one thread uses it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "tools/zorvel-sim/AnswerQueue.h"
#include "tools/zorvel-sim/Options.h"

namespace zorvel {

class Client {
 public:
  virtual ~Client() = default;
  virtual int Fd() const = 0;
  // The poll events it waits for now.
  virtual short Events() const = 0;
  // Handles what poll reported and whatever fell due by `now`.
  virtual void Handle(short revents, Clock::time_point now) = 0;
  virtual bool Ended() const = 0;
  // The next moment Handle has something to do without any event.
  virtual std::optional<Clock::time_point> Deadline() const = 0;

 protected:
  // A trace line "session <fd> <what>", when tracing is on.
  void Trace(std::string_view what) const;
};

// The client for a connection just accepted on `fd` (non-blocking; it takes
// it): a replay when `options` hold a recording, else the device.
std::unique_ptr<Client> NewClient(int fd, const Options& options, Clock::time_point now);

}  // namespace zorvel
