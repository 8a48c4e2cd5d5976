// A vardex trace (VARDEX_TRACE) read back as the run it recorded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/zorvel-sim/Recording.h"

namespace zorvel::replay {

// The last run in `text` that reached a device. nullopt with `error` (a
// sentence naming the line where it can) when `text` is not a vardex trace,
// is cut, or holds no run with a connection.
std::optional<Recording> ReadTrace(std::string_view text, std::string& error);

}  // namespace zorvel::replay
