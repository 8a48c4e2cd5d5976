// The runs of JIS text are as long as a word or two of one script, so where
// each run ends cannot be guessed: a loop that branches on it loses about as
// much time at each end as a run takes. Here a 64-byte window is read once
// into bit masks (the bytes that end a run in either set, each designation,
// SO and SI), and into the window converted every way a run can need it.
// Each run then costs a count of trailing zeros, a masked store of the
// converted lanes, and a few bit tests that set the modes without a branch.
#include "socket/kanji/KanjiJisWide.h"

#include <bit>
#include <cstdint>

#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiVec64.h"

#if VARDEX_VEC64
#include "platform/rtl/CpuFeatures.h"
#endif

namespace RezUrav::Kanji {

#if VARDEX_VEC64

const bool kJisWide = rtl::CpuHasAvx512Bw();

namespace {

constexpr std::size_t kLanes = 64;
// A window reads its 64 bytes and the two behind them (the rest of a
// designation that starts in its last lanes).
constexpr std::size_t kWindowReach = kLanes + 2;

// Where each run a window holds can end, and what the byte there does.
struct WindowMarks {
  std::uint64_t endsPairs;    // not 0x21-0x7E: a run of the two-byte set ends
  std::uint64_t endsOneByte;  // not plain: a run of one byte a character ends
  std::uint64_t toKanji;      // ESC $ @, ESC $ B
  std::uint64_t toKana;       // ESC ( I, SO
  std::uint64_t shifts;       // every designation, SO and SI
  std::uint64_t cutsAtLf;     // SO and SI
};

// The window converted in each way a run may need: as it is, with katakana
// shifted in, in pairs from the even lanes, and in pairs from the odd lanes
// (lane i there is byte i + 1 of the window).
enum Converted : unsigned { kAsIs, kKana, kEvenPairs, kOddPairs, kWays };

VARDEX_TARGET_VEC64 inline WindowMarks Mark(__m512i v0, __m512i v1, __m512i v2) {
  using namespace Vec64;
  const std::uint64_t esc = _mm512_cmpeq_epi8_mask(v0, Bytes(kEsc));
  const std::uint64_t so = _mm512_cmpeq_epi8_mask(v0, Bytes(kSo));
  const std::uint64_t si = _mm512_cmpeq_epi8_mask(v0, Bytes(kSi));
  const std::uint64_t dollar = esc & _mm512_cmpeq_epi8_mask(v1, Bytes('$'));
  const std::uint64_t paren = esc & _mm512_cmpeq_epi8_mask(v1, Bytes('('));
  const std::uint64_t b = _mm512_cmpeq_epi8_mask(v2, Bytes('B'));
  const std::uint64_t toKanji = dollar & (b | _mm512_cmpeq_epi8_mask(v2, Bytes('@')));
  const std::uint64_t toKana = paren & _mm512_cmpeq_epi8_mask(v2, Bytes('I'));
  const std::uint64_t toOneByte =
      paren & (b | _mm512_cmpeq_epi8_mask(v2, Bytes('H')) | _mm512_cmpeq_epi8_mask(v2, Bytes('J')));
  return {~InRangeBits(v0, kJisPairByte),
          _mm512_movepi8_mask(v0) | esc | so | si,
          toKanji,
          toKana | so,
          toKanji | toKana | toOneByte | so | si,
          so | si};
}

}  // namespace

VARDEX_TARGET_VEC64 JisWideStop KeepJisRunsWide(WorkingText& text, Positions at, std::size_t e,
                                                Modes modes) {
  if (!kJisWide) return {at, e, modes};
  const Byte* const in = text.In();
  Byte* const out = text.Out();
  std::size_t r = at.read;
  std::size_t w = at.written;
  bool kanji = modes.kanji != 0;
  bool kana = modes.kana != 0;
  const auto stop = [&](std::size_t read) {
    return JisWideStop{{read, w}, e, {kanji ? ModeOn : Byte{0}, kana ? ModeOn : Byte{0}}};
  };
  while (r + kWindowReach <= e) {
    const std::size_t window = r;
    const __m512i v0 = _mm512_loadu_si512(in + window);
    const __m512i v1 = _mm512_loadu_si512(in + window + 1);
    const __m512i v2 = _mm512_loadu_si512(in + window + 2);
    const WindowMarks marks = Mark(v0, v1, v2);
    __m512i converted[kWays];
    converted[kAsIs] = v0;
    converted[kKana] = _mm512_mask_blend_epi8(Vec64::InRangeBits(v0, kJisKana), v0,
                                              _mm512_or_si512(v0, Vec64::Bytes(kHighBit)));
    converted[kEvenPairs] = Vec64::SjisPairs(v0);
    converted[kOddPairs] = Vec64::SjisPairs(v1);

    std::size_t p = 0;  // the run's start in the window
    for (;;) {
      const std::uint64_t ends = kanji ? marks.endsPairs : marks.endsOneByte;
      const auto q = static_cast<std::size_t>(std::countr_zero(ends & (~std::uint64_t{0} << p)));
      // The lanes from the run's start on go to the result; those behind
      // its end are overwritten later or cut off. Writing never passes
      // reading, so nothing is stored past the window.
      const std::size_t odd = kanji & p;
      const unsigned way = kanji ? kEvenPairs + static_cast<unsigned>(odd) : kana ? kKana : kAsIs;
      const std::size_t firstLane = p - odd;
      Byte* const lane0 =
          reinterpret_cast<Byte*>(reinterpret_cast<std::uintptr_t>(out + w) - firstLane);
      _mm512_mask_storeu_epi8(lane0, ~std::uint64_t{0} << firstLane, converted[way]);
      std::size_t length = q - p;
      if (q == kLanes) {  // the run goes on in the next window, from a whole pair
        length -= kanji & length;
        w += length;
        r = window + p + length;
        break;
      }
      if (kanji & length) {  // a byte that pairs with none, or a pair around the end
        return stop(window + p);
      }
      w += length;
      const std::uint64_t bit = std::uint64_t{1} << q;
      if ((marks.shifts & bit) == 0) {  // a byte that needs the full step
        return stop(window + q);
      }
      kanji = (marks.toKanji & bit) != 0;
      kana = (marks.toKana & bit) != 0;
      const bool cut = (marks.cutsAtLf & bit) != 0;
      p = q + (cut ? 1 : 3);
      if (cut) {
        e = text.CutAtLfFrom(window + p, e);
        if (window + kWindowReach > e) {
          r = window + p;
          break;
        }
      }
      if (p >= kLanes) {
        r = window + p;
        break;
      }
    }
  }
  return stop(r);
}

#else  // no AVX-512 in this build: the 16-byte runs do it all

const bool kJisWide = false;

JisWideStop KeepJisRunsWide(WorkingText&, Positions at, std::size_t e, Modes modes) {
  return {at, e, modes};
}

#endif

}  // namespace RezUrav::Kanji
