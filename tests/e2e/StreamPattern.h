// Endless byte streams for floods: the byte at an offset is a function of the
// offset alone, so a test sends and checks them as they go and never keeps
// what went. Each is one table of a little over 1 MiB, repeated: sending is a
// copy, fast enough to outrun vardex, and no block size lines up with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

class Pattern {
 public:
  using Generator = char (*)(std::uint64_t offset);
  explicit Pattern(Generator generator);

  char At(std::uint64_t offset) const { return FTable[offset % FTable.size()]; }
  // The longest run of the stream from `offset` on that is one piece of memory.
  std::string_view From(std::uint64_t offset) const;
  std::string Text(std::uint64_t offset, std::size_t count) const;

 private:
  std::string FTable;
};

// Lines of 64 bytes ending in CR LF, of lower-case letters and digits: the
// received-text conversion passes them unchanged, and they hold neither the
// prompt's "." and ">" nor the refusal's "Too".
const Pattern& TextLines();
// The same letters and digits without any line end.
const Pattern& OneLine();
// Every byte value except 0x6F and 0xEF, the two that can become "o" in the
// conversion: no "Too" can form, however the stream is cut into blocks.
const Pattern& RandomBytes();

// Checks a stream against a pattern from offset 0 as it comes: counts its
// bytes and keeps where it first differed, with a short window.
class PatternChecker {
 public:
  explicit PatternChecker(const Pattern& pattern) : FPattern(pattern) {}
  void Consume(std::string_view chunk);
  std::uint64_t Bytes() const { return FBytes; }
  // Empty while every byte so far matched.
  std::string Mismatch() const;

 private:
  const Pattern& FPattern;
  std::uint64_t FBytes = 0;
  std::optional<std::uint64_t> FFirstDifference;
  std::string FGot;  // the bytes from the first difference on, a window of them
};

}  // namespace e2e
