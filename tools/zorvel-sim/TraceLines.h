// The lines of a vardex trace, read back: "<ms> <event>", plain ASCII, each
// ended; and the data lines among them ("recv 22 bytes: 5A 4F ... \"ZO...\"").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::replay {

struct TraceLine {
  std::size_t number = 0;  // in the file, from 1
  long long at = 0;        // ms since the run's start
  std::string event;
};

// The lines of `text`, a line the trace wrote in pieces ("<ms> (continued)
// ...") joined again; nullopt with `error` naming the line when one is not a
// trace line or the last has no end.
std::optional<std::vector<TraceLine>> SplitTrace(std::string_view text, std::string& error);

// One line of a stream's data.
struct DataLine {
  enum class Kind { Head, Continued, Ends, NotShown };
  Kind kind = Kind::Head;
  bool masked = false;    // a password was hidden in it; no count then
  std::size_t count = 0;  // the block's length, when not masked
  std::string bytes;      // shown (for Ends: the first ones)
  std::string last;       // for Ends: the last ones
};

// The data line of `stream` ("recv", "send") that `event` is; nullopt when
// it is none, and `bad` set when it begins as one but does not read as one.
std::optional<DataLine> ParseData(std::string_view event, std::string_view stream, bool& bad);

}  // namespace zorvel::replay
