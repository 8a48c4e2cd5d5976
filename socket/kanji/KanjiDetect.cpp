// Which encoding a block is in, from its first line. Detection answers three
// questions about that line:
// - Are there 8-bit bytes, and is one of them in 0x80-0x9F other than SS2?
// - Does the pair walk (an 8-bit byte takes the next byte, whatever it is)
//   leave the last byte alone? The walk always lands on the first byte of the
//   run of 8-bit bytes that ends the line (the 7-bit byte before it is passed
//   or was taken as a partner), so it does when that run is odd.
// - Is the first 8-bit byte behind the last SS2 outside the katakana range?
// Answered so, each takes one pass: the first one scans 32 bytes at a time
// where AVX2 is there, then 16, then one, each width going on where the wider
// one stopped.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "socket/kanji/KanjiAvx2.h"
#include "socket/kanji/KanjiAvx2Scan.h"
#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiDetect.h"
#include "socket/kanji/KanjiState.h"
#include "socket/kanji/KanjiVec16.h"

namespace RezUrav {

namespace {

using namespace Kanji;

// What the scans learnt of the first line so far.
struct FirstLine {
  std::size_t scanned = 0;  // bytes passed over, all of them in the line
  std::size_t end;          // where the line ends; the text's length until found
  bool eightBit = false;
  std::size_t lastSs2;    // the last SS2 in the line; the text's length for none
  bool control8 = false;  // a byte in 0x80-0x9F but SS2: Shift_JIS, no more to learn
};

void ScanAvx2(const Byte* bytes, std::size_t n, FirstLine& line) {
  const KanjiAvx2::LineScan scan = KanjiAvx2::ScanFirstLine(bytes, n, n);
  line.scanned = scan.passed;
  line.eightBit = scan.eightBit;
  line.lastSs2 = scan.lastSs2;
}

// The last sixteen bytes with an SS2 that the 16-lane scan passed, kept
// without a branch: where they start, and their SS2 lanes.
struct Ss2Sixteen {
  std::size_t start = 0;
  unsigned lanes = 0;

  void Note(std::size_t i, unsigned ss2Lanes) {
    start = ss2Lanes ? i : start;
    lanes = ss2Lanes ? ss2Lanes : lanes;
  }
  void StoreIn(FirstLine& line) const {
    if (lanes) line.lastSs2 = start + static_cast<std::size_t>(std::bit_width(lanes) - 1);
  }
};

// The sixteen bytes at i, which end the line or hold a byte in 0x80-0x9F but
// SS2: only the lanes before the line's end count.
void LastSixteen(Vec v, std::size_t i, FirstLine& line, Ss2Sixteen& ss2Seen) {
  const Vec ss2 = AsMask(v == kSs2);
  const unsigned stopLanes = LaneBits(FirstLineStops(v));
  const unsigned inLine = stopLanes ? (stopLanes & (~stopLanes + 1)) - 1 : kAllLanes;
  if (LaneBits(InRangeLanes(v, kControl8) & ~ss2) & inLine) {
    line.control8 = true;
    return;
  }
  if (LaneBits(v) & inLine) line.eightBit = true;
  ss2Seen.Note(i, LaneBits(ss2) & inLine);
  // A stop is there: a byte in 0x80-0x9F alone would have ended the scan above.
  line.end = i + static_cast<std::size_t>(std::countr_zero(stopLanes));
}

void Scan16(const Byte* bytes, std::size_t n, FirstLine& line) {
  Ss2Sixteen ss2Seen;
  Vec seen = {};  // the sixteens passed over, or-ed: were there 8-bit bytes?
  std::size_t i = line.scanned;
  for (; i + kVec <= n; i += kVec) {
    const Vec v = LoadVec(bytes + i);
    const Vec ss2 = AsMask(v == kSs2);
    if (LaneBits(FirstLineStops(v) | (InRangeLanes(v, kControl8) & ~ss2)) != 0) {
      LastSixteen(v, i, line, ss2Seen);
      if (line.control8) return;
      break;
    }
    seen |= v;
    ss2Seen.Note(i, LaneBits(ss2));
  }
  line.scanned = i;
  line.eightBit = line.eightBit || LaneBits(seen) != 0;
  ss2Seen.StoreIn(line);
}

void ScanBytes(const Byte* bytes, std::size_t n, FirstLine& line) {
  for (std::size_t i = line.scanned; i < n; ++i) {
    const Byte b = bytes[i];
    if (EndsFirstLine(b)) {
      line.end = i;
      return;
    }
    if (b < kHighBit) continue;
    line.eightBit = true;
    if (b == kSs2) {
      line.lastSs2 = i;
    } else if (InRange(b, kControl8)) {
      line.control8 = true;
      return;
    }
  }
}

FirstLine ScanFirstLine(const Byte* bytes, std::size_t n) {
  FirstLine line{.end = n, .lastSs2 = n};
  if (KanjiAvx2::kActive) ScanAvx2(bytes, n, line);
  if constexpr (kVectorScan) Scan16(bytes, n, line);
  if (line.end == n && !line.control8) ScanBytes(bytes, n, line);
  return line;
}

// Whether the run of 8-bit bytes that ends the line is odd.
bool OddRunAtEnd(const Byte* bytes, std::size_t lineEnd) {
  std::size_t run = 0;
  if constexpr (kVectorScan) {
    while (run + kVec <= lineEnd && LaneBits(LoadVec(bytes + lineEnd - run - kVec)) == kAllLanes)
      run += kVec;
  }
  while (run < lineEnd && bytes[lineEnd - run - 1] >= kHighBit) ++run;
  return run % 2 != 0;
}

bool NoKanaBehindLastSs2(const Byte* bytes, const FirstLine& line) {
  for (std::size_t j = line.lastSs2 + 1; j < line.end; ++j) {
    if (bytes[j] >= kHighBit) return !InRange(bytes[j], kEucKana);
  }
  return false;
}

std::int32_t Classify(const Byte* bytes, const FirstLine& line) {
  if (line.control8) return KanjiCodeSjis;
  if (!line.eightBit) return KanjiCodeJis;
  if (OddRunAtEnd(bytes, line.end)) return KanjiCodeSjis;
  if (NoKanaBehindLastSs2(bytes, line)) return KanjiCodeSjis;
  return KanjiCodeEuc;
}

}  // namespace

void DetectKanjiCode(std::string_view text) { DetectKanjiCodeMeasuringLine(text); }

std::size_t DetectKanjiCodeMeasuringLine(std::string_view text) {
  const auto* bytes = reinterpret_cast<const Byte*>(text.data());
  const FirstLine line = ScanFirstLine(bytes, text.size());
  KanjiCode = Classify(bytes, line);
  return line.control8 ? line.scanned : line.end;  // a byte in 0x80-0x9F ended the scan early
}

}  // namespace RezUrav
