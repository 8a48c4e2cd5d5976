// The JIS runs. Where runs are short, as in text with a shift every few bytes,
// finding where each run ends would hold up the next: every step would wait
// for a load and a comparison of the bytes behind the last one. So the bytes
// that end runs are looked up 32 at a time, and a run's end within those comes
// from the bits; the bytes of a run are converted 16 at a time beside it, and
// long runs of the two-byte set 32 at a time where AVX2 is there. Where
// AVX-512 is there, the 64-byte windows of KanjiJisWide go first, and these
// take over where they stop.
#include <bit>
#include <cstddef>

#include "socket/kanji/KanjiAvx2.h"
#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiJisWide.h"
#include "socket/kanji/KanjiOneByteRuns.h"
#include "socket/kanji/KanjiRuns.h"
#include "socket/kanji/KanjiVec16.h"

namespace RezUrav::Kanji {

namespace {

// The JIS two-byte set: 0x21-0x7E starts a pair, its second byte taken as it
// is; other plain bytes, and a first byte at the end, stay.
Positions JisTwoByteRun(const Byte* in, Byte* out, Positions at, std::size_t e) {
  std::size_t r = at.read;
  std::size_t w = at.written;
  if (KanjiAvx2::kActive) {
    const std::size_t n = KanjiAvx2::ConvertJisPairs(in + r, e - r, out + w);
    r += n;
    w += n;
  }
  while (r < e && IsPlain(in[r])) {
    if (kVectorScan && r + kVec <= e) {
      const Vec v = LoadVec(in + r);
      const unsigned pairable = LaneBits(InRangeLanes(v, kJisPairByte));
      if (pairable != 0) StoreVec(out + w, EightSjisPairs(v));
      if (pairable == kAllLanes) {
        r += kVec;
        w += kVec;
        continue;
      }
      if (const std::size_t n = WholePairs(pairable)) {
        r += n;
        w += n;
        continue;
      }
    }
    const Byte b = in[r];
    if (!IsPlain(b)) break;  // after a vector that ended in whole pairs
    if (InRange(b, kJisPairByte) && r + 1 < e) {
      PutSjisPair(b, in[r + 1], out + w);
      r += 2;
      w += 2;
    } else {
      out[w++] = b;
      ++r;
    }
  }
  return {r, w};
}

[[gnu::always_inline]] inline Positions RunInModes(const Byte* in, Byte* out, Positions at,
                                                   std::size_t e, Modes m) {
  if (m.kanji != 0) return JisTwoByteRun(in, out, at, e);
  if (m.kana != 0) return KanaRun(in, out, at, e);
  return PlainRun(in, out, at, e);
}

// Run ends are looked up 32 bytes at a time, and only with 64 bytes left,
// so that a run that ends among them can be read in two loads of 16.
constexpr std::size_t kWindow = 2 * kVec;
constexpr std::size_t kWindowSlack = 2 * kWindow;

// The 32 bytes looked up last: which of them end a run (ESC, SO, SI and
// 8-bit bytes) and which are 0x21-0x7E. It starts a window before the first
// run, so that the first lookup needs no flag of its own: the walk only goes
// forward, and the unsigned distance wraps to the same answer.
struct Window {
  explicit Window(std::size_t r) : start(r - kWindow) {}

  void Cover(const Byte* in, std::size_t r) {
    if (r - start < kWindow) return;
    start = r;
    ends = NotPlainLanes(LoadVec(in + r)) | NotPlainLanes(LoadVec(in + r + kVec)) << kVec;
    pairable = LaneBits(InRangeLanes(LoadVec(in + r), kJisPairByte)) |
               LaneBits(InRangeLanes(LoadVec(in + r + kVec), kJisPairByte)) << kVec;
  }

  std::size_t start;
  unsigned ends = 0;
  unsigned pairable = 0;
};

// One byte a character: while `kana` is ModeOn, half-width katakana
// 0x21-0x5F gain bit 7; else bytes stay as they are.
Vec OneByteConverted(Vec v, Byte kana) { return v | (InRangeLanes(v, kJisKana) & kana); }

// A run that ends n bytes on, inside the window, which it starts `offset`
// bytes into.
[[gnu::always_inline]] inline Positions RunEndingAhead(const Byte* in, Byte* out, Positions at,
                                                       std::size_t e, Modes m, std::size_t n,
                                                       const Window& window, std::size_t offset) {
  const std::size_t r = at.read;
  const std::size_t w = at.written;
  if (m.kanji == 0) {
    StoreVec(out + w, OneByteConverted(LoadVec(in + r), m.kana));
    if (n > kVec) StoreVec(out + w + kVec, OneByteConverted(LoadVec(in + r + kVec), m.kana));
    return {r + n, w + n};
  }
  if (n % 2 == 0 && ((~window.pairable >> offset) & ((1u << n) - 1)) == 0) {
    StoreVec(out + w, EightSjisPairs(LoadVec(in + r)));
    if (n > kVec) StoreVec(out + w + kVec, EightSjisPairs(LoadVec(in + r + kVec)));
    return {r + n, w + n};
  }
  return JisTwoByteRun(in, out, at, e);  // a byte that pairs with none, or a pair around the end
}

// One run in the modes in force: from the bits of the window where it ends
// there, else the plain way.
[[gnu::always_inline]] inline Positions NextRun(const Byte* in, Byte* out, Positions at,
                                                std::size_t e, Modes m, Window& window) {
  if (kVectorScan && at.read + kWindowSlack <= e) {
    window.Cover(in, at.read);
    const std::size_t offset = at.read - window.start;
    if (const unsigned ahead = window.ends >> offset) {
      const auto n = static_cast<std::size_t>(std::countr_zero(ahead));
      return RunEndingAhead(in, out, at, e, m, n, window, offset);
    }
  }
  return RunInModes(in, out, at, e, m);
}

// The usual end of a run, which the full step would take the same way
// (clearing bit 7 changes none of these bytes): a designation, or SO or SI.
// False, changing nothing, at any other byte.
[[gnu::always_inline]] inline bool TakeShift(WorkingText& text, const Byte* in, Positions& at,
                                             std::size_t& e, Modes& m) {
  const std::size_t r = at.read;
  const Byte b = in[r];
  if (b == kEsc) {
    if (r + 2 >= e || in[r + 1] >= kHighBit || in[r + 2] >= kHighBit ||
        !TakeDesignation(in[r + 1], in[r + 2], m))
      return false;
    at.read += 3;
    return true;
  }
  if (b != kSo && b != kSi) return false;
  m.kana = b == kSo ? ModeOn : 0;
  m.kanji = 0;
  ++at.read;
  e = text.CutAtLfFrom(at.read, e);
  return true;
}

}  // namespace

namespace {

// The runs with the 64-byte windows first, or without them: two loops, so
// that the one without pays nothing for the choice at every run.
template <bool kWindowsFirst>
void KeepRuns(WorkingText& text, Modes& modes) {
  const Byte* const in = text.In();
  Byte* const out = text.Out();
  Positions at = text.Where();
  std::size_t e = text.End();
  Modes m = modes;
  Window window(at.read);
  do {
    if constexpr (kWindowsFirst) {
      const JisWideStop wide = KeepJisRunsWide(text, at, e, m);
      at = wide.at;
      e = wide.end;
      m = wide.modes;
    }
    at = NextRun(in, out, at, e, m, window);
  } while (at.read < e && TakeShift(text, in, at, e, m));
  text.MoveTo(at);
  modes = m;
}

}  // namespace

void KeepJisRuns(WorkingText& text, Modes& modes) {
  if (kJisWide)
    KeepRuns<true>(text, modes);
  else
    KeepRuns<false>(text, modes);
}

}  // namespace RezUrav::Kanji
