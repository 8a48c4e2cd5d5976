/*
 * Holds the trace helper both client kinds share, and the factory that picks one per accepted
 * connection.
 */
#include "tools/zorvel-sim/Client.h"

#include <string>

#include "platform/rtl/Trace.h"
#include "tools/zorvel-sim/Player.h"
#include "tools/zorvel-sim/Session.h"

namespace zorvel {

void Client::Trace(std::string_view what) const {
  // Tests On() first, so the message is not built when tracing is off.
  if (rtl::trace::On())
    rtl::trace::Event("session " + std::to_string(Fd()) + " " + std::string(what));
}

std::unique_ptr<Client> NewClient(int fd, const Options& options, Clock::time_point now) {
  if (options.recording) return std::make_unique<replay::Player>(fd, *options.recording, now);
  return std::make_unique<Session>(fd, options, now);
}

}  // namespace zorvel
