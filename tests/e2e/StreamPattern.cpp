/*
 * Builds each pattern's table once, filled by its generator, and serves the stream's bytes by
 * offset taken modulo the table's length. PatternChecker holds a running offset and compares each
 * chunk against contiguous runs of the table until the first differing byte. It then keeps a short
 * window of the bytes that follow, which Mismatch uses to build its message.
 */
#include "tests/e2e/StreamPattern.h"

#include <algorithm>

#include "tests/support/FirstDifference.h"

namespace e2e {
namespace {

constexpr std::size_t kWindow = 16;
// A little over 1 MiB, and odd: no read or send size divides it.
constexpr std::size_t kPeriod = (1 << 20) + 37;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// splitmix64: neighbouring offsets give unrelated values, so a lost, doubled
// or shifted block shows at once.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

unsigned char MixedByte(std::uint64_t offset) {
  // Each Mix value supplies eight bytes: offset 13 takes bits 40 to 47 of Mix(1).
  return static_cast<unsigned char>(Mix(offset / 8) >> (8 * (offset % 8)));
}

char Letter(std::uint64_t offset) { return kAlphabet[MixedByte(offset) % kAlphabet.size()]; }

char LineByte(std::uint64_t offset) {
  // Positions 62 and 63 of every 64 bytes end the line: offset 126 gives '\r'.
  switch (offset % 64) {
    case 62:
      return '\r';
    case 63:
      return '\n';
    default:
      return Letter(offset);
  }
}

char AnyByteButO(std::uint64_t offset) {
  unsigned char b = MixedByte(offset);
  // Masking catches both 0x6F and 0xEF, and flipping the low bit turns them into 0x6E and 0xEE.
  if ((b & 0x7F) == 'o') b ^= 1;
  return static_cast<char>(b);
}

}  // namespace

Pattern::Pattern(Generator generator) : FTable(kPeriod, '\0') {
  for (std::size_t i = 0; i < kPeriod; ++i) FTable[i] = generator(i);
}

std::string_view Pattern::From(std::uint64_t offset) const {
  // The view runs to the end of the table: offset kPeriod + 5 starts at 5 and holds kPeriod - 5
  // bytes.
  return std::string_view(FTable).substr(offset % FTable.size());
}

std::string Pattern::Text(std::uint64_t offset, std::size_t count) const {
  std::string text;
  text.reserve(count);
  // Loops because a request may cross the table's end and wrap to its start.
  while (text.size() < count) {
    std::string_view piece = From(offset + text.size());
    text.append(piece.substr(0, count - text.size()));
  }
  return text;
}

const Pattern& TextLines() {
  // A function-local static, built on the first call only.
  static const Pattern pattern(LineByte);
  return pattern;
}

const Pattern& OneLine() {
  static const Pattern pattern(Letter);
  return pattern;
}

const Pattern& RandomBytes() {
  static const Pattern pattern(AnyByteButO);
  return pattern;
}

void PatternChecker::Consume(std::string_view chunk) {
  std::size_t from = 0;
  // Each step compares at most the table's contiguous run, so a chunk crossing the wrap takes two
  // steps.
  while (!FFirstDifference && from < chunk.size()) {
    std::string_view expected = FPattern.From(FBytes + from);
    std::string_view got = chunk.substr(from, expected.size());
    auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    from += static_cast<std::size_t>(diff.first - got.begin());
    // Records the absolute offset: with FBytes at 100 and a difference at the chunk's byte 3, it
    // is 103.
    if (diff.first != got.end()) FFirstDifference = FBytes + from;
  }
  // Later chunks add from their start until the window holds 16 bytes, so the window stays
  // contiguous.
  if (FFirstDifference && FGot.size() < kWindow)
    FGot.append(chunk.substr(from, kWindow - FGot.size()));
  // Counts every byte, including those after a difference.
  FBytes += chunk.size();
}

std::string PatternChecker::Mismatch() const {
  if (!FFirstDifference) return "";
  return "after " + std::to_string(FBytes) + " bytes, " +
         testing_support::DifferenceAt(*FFirstDifference, FPattern.Text(*FFirstDifference, kWindow), FGot);
}

}  // namespace e2e
