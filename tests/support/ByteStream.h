// Byte streams for transfer tests: a pattern generated and checked as it
// goes (so memory never grows with the amount sent), a comparison that names
// the first differing offset instead of printing whole buffers, and a peer
// read that tells an end of stream from a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/FirstDifference.h"

namespace testing_support {

// The byte at `offset` of the endless test pattern: a lost, doubled or
// reordered block shows at once.
char PatternByte(std::uint64_t offset);

// Sends `count` pattern bytes on a blocking descriptor; throws when it cannot.
void SendPattern(int fd, std::uint64_t count);

// Checks received blocks against the pattern as they come.
class PatternCheck {
 public:
  void Feed(const char* bytes, std::size_t count);
  std::uint64_t Offset() const { return FOffset; }
  // Empty while every byte matched; else the first difference and a window.
  const std::string& Mismatch() const { return FMismatch; }

 private:
  std::uint64_t FOffset = 0;
  std::string FMismatch;
};

// What a peer read until the stream ended or the time ran out.
struct StreamRead {
  std::string bytes;
  bool ended = false;  // the sender closed: end of stream was read
};
StreamRead ReadToEnd(int fd, int timeoutMs);

}  // namespace testing_support
