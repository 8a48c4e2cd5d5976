// The protocol of a simulated ZORVEL device, one session at a time, without
// any I/O: bytes in, bytes out.
//
// On connect the device sends its greeting, which ends in the prompt ">".
// A command is one line "*PASSWORD#COMMAND" ended by CR (LF also ends it).
// Each answer ends with the prompt again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/zorvel-sim/Options.h"

namespace zorvel {

class Device {
 public:
  explicit Device(const Options& options) : FOptions(options) {}

  std::string Greeting() const;
  // Sent to a connection beyond the allowed number of users, before closing it.
  static std::string Refusal();
  // Takes received bytes; returns what the device sends back (possibly
  // nothing, when no line is complete yet).
  std::string Receive(std::string_view bytes);
  // Takes received bytes and hands each line they complete to `onLine`
  // (without its line end); bytes of an unfinished line are kept.
  void Receive(std::string_view bytes, const std::function<void(const std::string&)>& onLine);
  // What the device sends back for one complete line: its echo when asked
  // for, then the answer.
  std::string Reply(const std::string& line) const;
  // Answer to one complete command line (without its line end).
  std::string Answer(const std::string& line) const;
  // The line as a trace may show it: whatever stands before the last '#'
  // (the password, right or wrong) is "****", and a line without '#' shows
  // nothing of itself; no length shows through.
  static std::string Masked(const std::string& line);

 private:
  const Options& FOptions;
  std::string FLine;
};

}  // namespace zorvel
