// The EUC-JP runs: 32 bytes at a time where AVX2 is there and the text is
// long enough to pay for it, then 16 at a time, then byte by byte, each width
// going on where the wider one stopped.
#include <bit>
#include <cstddef>

#include "socket/kanji/KanjiAvx2.h"
#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiOneByteRuns.h"
#include "socket/kanji/KanjiRuns.h"
#include "socket/kanji/KanjiVec16.h"

namespace RezUrav::Kanji {

namespace {

// Shorter runs are not worth the wider loop's start.
constexpr std::size_t kWideRun = 64;

// Up to the next LF, where an SS2 would cut the text.
Positions WideRun(WorkingText& text) {
  const Positions at = text.Where();
  const std::size_t lf = text.NextLf();
  const std::size_t limit = lf < text.End() ? lf : text.End();
  const KanjiAvx2::EucStep step =
      KanjiAvx2::ConvertEuc(text.In(), at.read, limit, text.Out(), at.written);
  if (step.ss2) text.CutAt(lf + 1);
  return {step.read, step.written};
}

// The steps take `in` and `out` from the caller's registers: read through the
// cursor, they would be loaded again after every store to the result.

// Sixteen bytes at a time: those that start with whole pairs, with plain
// bytes, or with SS2 and katakana in turn. False, the positions unchanged,
// where the first unit is none of these.
bool TakeSixteen(WorkingText& text, const Byte* in, Byte* out, Positions& at, std::size_t& e) {
  const Vec v = LoadVec(in + at.read);
  out += at.written;
  const unsigned pairable = LaneBits(InRangeLanes(v, kEucPairByte));
  if (pairable != 0) StoreVec(out, EightSjisPairs(v));
  if (pairable == kAllLanes) {
    at = {at.read + kVec, at.written + kVec};
    return true;
  }
  if (const std::size_t n = WholePairs(pairable)) {
    at = {at.read + n, at.written + n};
    return true;
  }
  if (const unsigned marks = NotPlainLanes(v); (marks & 1) == 0) {
    StoreVec(out, v);
    const auto n = static_cast<std::size_t>(std::countr_zero(marks | 1u << kVec));
    at = {at.read + n, at.written + n};
    return true;
  }
  const unsigned ss2Kana = (LaneBits(AsMask(v == kSs2)) & kEvenLanes) |
                           (LaneBits(InRangeLanes(v, kEucKana)) & ~kEvenLanes);
  if (const std::size_t n = WholePairs(ss2Kana)) {
    e = text.RemoveCuttingBehindLfAt(at.read);  // as every SS2 before the next LF would
    StoreVec(out, SecondBytes(v));
    at = {at.read + n, at.written + n / 2};
    return true;
  }
  return false;
}

// One unit byte by byte: a pair, a plain byte, or SS2 and katakana. False,
// the positions unchanged, at any other.
bool TakeUnit(WorkingText& text, const Byte* in, Byte* out, Positions& at, std::size_t& e) {
  const std::size_t r = at.read;
  const Byte b = in[r];
  if (InRange(b, kEucPairByte) && r + 1 < e) {
    PutSjisPair(b & kLow7, in[r + 1] & kLow7, out + at.written);
    at = {r + 2, at.written + 2};
    return true;
  }
  if (IsPlain(b)) {
    out[at.written] = b;
    at = {r + 1, at.written + 1};
    return true;
  }
  if (b == kSs2 && r + 1 < e && InRange(in[r + 1], kEucKana)) {
    e = text.RemoveCuttingBehindLfAt(r);
    out[at.written] = in[r + 1];  // the katakana byte is already Shift_JIS
    at = {r + 2, at.written + 1};
    return true;
  }
  return false;
}

}  // namespace

void KeepEucRun(WorkingText& text) {
  Positions at = text.Where();
  if (KanjiAvx2::kActive && at.read + kWideRun < text.End()) at = WideRun(text);
  const Byte* const in = text.In();
  Byte* const out = text.Out();
  std::size_t e = text.End();
  while (at.read < e) {
    if (kVectorScan && at.read + kVec <= e && TakeSixteen(text, in, out, at, e)) continue;
    if (!TakeUnit(text, in, out, at, e)) break;
  }
  text.MoveTo(at);
}

void KeepKanaRun(WorkingText& text) {
  text.MoveTo(KanaRun(text.In(), text.Out(), text.Where(), text.End()));
}

}  // namespace RezUrav::Kanji
