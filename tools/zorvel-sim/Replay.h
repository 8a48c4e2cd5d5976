// --replay FILE: the options it refuses beside it, and the recording it loads.
#pragma once

#include <string>
#include <string_view>

#include "tools/zorvel-sim/Options.h"

namespace zorvel::replay {

// Whether `option` ("--password") sets what the device does, which the
// recording holds instead: refused beside --replay.
bool SetsTheDevice(std::string_view option);

// Reads `options.replayFile` into `options.recording` and says on standard
// error what the replay cannot play as recorded. False after a message that
// names the file (and the line) when there is nothing to play.
bool Load(Options& options);

// One line of the replay's on standard error, "zorvel-sim: " before it.
void Say(const std::string& text);

}  // namespace zorvel::replay
