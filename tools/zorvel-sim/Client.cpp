#include "tools/zorvel-sim/Client.h"

#include "tools/zorvel-sim/Player.h"
#include "tools/zorvel-sim/Session.h"

namespace zorvel {

std::unique_ptr<Client> NewClient(int fd, const Options& options, Clock::time_point now) {
  if (options.recording) return std::make_unique<replay::Player>(fd, *options.recording, now);
  return std::make_unique<Session>(fd, options, now);
}

}  // namespace zorvel
