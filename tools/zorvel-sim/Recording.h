// A run as a vardex trace recorded it, from the device's side: what the
// device sent and when, the command it was sent, and how it ended. Built by
// ReadTrace, played by Player.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::replay {

// One block the device sent, as the trace shows it: `shown` is all of it,
// or only its ends, or what lines were left of it; `size` the length it had.
// Its bytes are shown[0, fillAt), then filler up to `size`, then the rest.
struct Block {
  long long at = 0;  // ms after the start of its part (the accept, or the command)
  std::string shown;
  std::size_t size = 0;
  std::size_t fillAt = 0;
  std::string Bytes() const;
};

enum class DeviceEnd { None, Close, Reset };

struct Recording {
  std::vector<Block> greeting;  // timed from the accept
  bool hasCommand = false;      // the client sent a command
  std::string command;          // as the trace shows it, its line end included
  bool commandMasked = false;   // kMaskShown in it stands for a password
  std::vector<Block> answer;    // timed from the moment the command arrived
  DeviceEnd end = DeviceEnd::None;
  long long endAt = 0;  // ms after the start of its part
  bool endAfterCommand = false;
  long long runEnd = -1;           // ms from the connect to the client's end; -1: unknown
  std::vector<std::string> notes;  // what the replay cannot play as it was
};

// What a trace shows in place of a password.
inline constexpr std::string_view kMaskShown = "****";
// The byte that stands for bytes the trace does not show.
inline constexpr char kFiller = '-';

// Whether `received` (a command line with its end) is what the trace shows
// as `recorded`, where `masked` lets each kMaskShown stand for any bytes.
bool SameCommand(std::string_view recorded, bool masked, std::string_view received);

}  // namespace zorvel::replay
