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
constexpr std::uint64_t kOddLanes = 0xAAAAAAAAAAAAAAAAu;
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
// shifted in, in pairs from the even lanes, and in pairs from the odd lanes.
enum Converted : unsigned { kAsIs, kKana, kEvenPairs, kOddPairs, kWays };

// Lanes that end a run of one byte a character: 8-bit bytes, ESC, SO, SI.
VARDEX_TARGET_VEC64 inline std::uint64_t NotPlainBits(__m512i v) {
  using namespace Vec64;
  // SO and SI differ in bit 0 alone.
  return _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, Bytes(kEsc)) |
         _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, Bytes(0xFE)), Bytes(kSo));
}

// Half-width katakana shifted in: 0x21-0x5F gain bit 7.
VARDEX_TARGET_VEC64 inline __m512i KanaShifted(__m512i v) {
  using namespace Vec64;
  return _mm512_mask_blend_epi8(InRangeBits(v, kJisKana), v, _mm512_or_si512(v, Bytes(kHighBit)));
}

// For a second byte in lane i, whether its pair is in an even row: bit 0 of
// the byte before it, whichever lanes the pairs start in. A window starts at
// a first byte, so lane 0 needs no byte from before the window.
VARDEX_TARGET_VEC64 inline std::uint64_t EvenRowBehind(__m512i v) {
  return _mm512_test_epi8_mask(v, Vec64::Bytes(1)) << 1;
}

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

// With the byte compress of VBMI2, a window of short runs is taken whole:
// the modes of every lane come from the shifts taken in order (bit extract
// and deposit, and a prefix exclusive or by carry-less multiply), the shifts
// go by one compress, and nothing waits for where a run ends. Where runs are
// long, run by run costs less.
#define VARDEX_TARGET_WHOLE \
  [[gnu::target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt,pclmul")]]

const bool kWholeWindows = Vec64::CompressInUse();

// A window with this many shifts or more is taken whole where it can be.
constexpr int kShortRuns = 4;

// Bit i: the exclusive or of bits 0 to i.
VARDEX_TARGET_WHOLE inline std::uint64_t PrefixXor(std::uint64_t bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi64x(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// Lanes whose last shift at or before them is one of `chosen` (some of
// `shifts`); lanes before the first shift are so if `before`. The shifts
// taken in order tell where the answer flips, and a prefix exclusive or
// spreads each flip over the lanes up to the next.
VARDEX_TARGET_WHOLE inline std::uint64_t LanesAfter(std::uint64_t shifts, std::uint64_t chosen,
                                                    bool before) {
  const std::uint64_t inOrder = _pext_u64(chosen, shifts);
  const std::uint64_t flips = inOrder ^ (inOrder << 1 | std::uint64_t{before});
  return PrefixXor(_pdep_u64(flips, shifts)) ^ (before ? ~std::uint64_t{0} : 0);
}

// What a window taken whole leaves.
struct WholeWindow {
  bool taken;
  Positions at;
  std::size_t end;  // pulled in at an SO or SI, even where not taken
  bool kanji;
  bool kana;
};

// Takes the window at `at` whole, if no run in it stops short: no 8-bit
// byte, no ESC but a designation, a two-byte set of whole pairs of 0x21-0x7E
// alone, and no text end in the window where an SO or SI cuts it at an LF.
// Not taken otherwise; the end may then have been pulled in, as the runs
// would pull it at the SO or SI.
[[gnu::noinline]] VARDEX_TARGET_WHOLE WholeWindow TakeWholeWindow(WorkingText& text,
                                                                  const WindowMarks& marks,
                                                                  Positions at, std::size_t e,
                                                                  bool kanji, bool kana) {
  WholeWindow result{false, at, e, kanji, kana};
  const std::size_t window = at.read;
  const std::uint64_t starts = marks.shifts;
  if ((marks.endsOneByte & ~starts) != 0) return result;  // an 8-bit byte, or ESC alone
  const std::uint64_t designations = starts & ~marks.cutsAtLf;
  const std::uint64_t removed = starts | designations << 1 | designations << 2;

  const __m512i v0 = _mm512_loadu_si512(text.In() + window);
  const std::uint64_t kanjiLanes = LanesAfter(starts, marks.toKanji, kanji) & ~removed;
  if ((kanjiLanes & marks.endsPairs) != 0) return result;
  // Each run starts one lane behind its shift's last byte (shifts are one
  // or three bytes long, so the run's first lane has the other parity), or
  // at the window's start, with a first byte.
  const std::uint64_t afterOdd = LanesAfter(starts, starts & kOddLanes, true);
  const std::uint64_t secondLanes = (afterOdd & kOddLanes) | (~afterOdd & ~kOddLanes);
  const std::uint64_t leads = kanjiLanes & ~secondLanes;
  if (((leads << 1) & starts) != 0) return result;  // a first byte before a shift
  if (marks.cutsAtLf != 0) {
    const auto first = static_cast<unsigned>(std::countr_zero(marks.cutsAtLf));
    result.end = text.CutAtLfFrom(window + first + 1, e);
    if (window + kWindowReach > result.end) return result;
  }

  const __m512i euc = _mm512_or_si512(v0, Vec64::Bytes(kHighBit));
  const __m512i pairs = Vec64::SjisPairsOf(euc, EvenRowBehind(v0), secondLanes);
  const std::uint64_t kanaLanes = LanesAfter(starts, marks.toKana, kana && !kanji) & ~removed &
                                  Vec64::InRangeBits(v0, kJisKana);
  __m512i converted = _mm512_mask_mov_epi8(v0, kanaLanes, euc);
  converted = _mm512_mask_mov_epi8(converted, kanjiLanes, pairs);
  // A first byte in the last lane waits for its second in the next window.
  // Worked out from the last shift, not from `leads`, so that the next
  // window need not wait for the lanes' modes.
  const int lastStart = 63 - std::countl_zero(starts);  // -1 for none
  const std::uint64_t lastBit = starts != 0 ? std::uint64_t{1} << lastStart : 0;
  const bool lastIsKanji = starts != 0 ? (marks.toKanji & lastBit) != 0 : kanji;
  const std::uint64_t waiting = lastIsKanji && (removed >> 63) == 0 && (lastStart & 1) == 0 ? 1 : 0;
  const std::uint64_t kept = ~removed & ~(waiting << 63);
  _mm512_storeu_si512(text.Out() + at.written, _mm512_maskz_compress_epi8(kept, converted));
  // A designation that starts in lane 62 or 63 ends in the next window.
  const std::uint64_t overhang = ((designations >> 62) & 1) + 2 * (designations >> 63);
  result.taken = true;
  result.at = {window + kLanes - waiting + overhang,
               at.written + static_cast<std::size_t>(std::popcount(kept))};
  if (starts != 0) {
    result.kanji = lastIsKanji;
    result.kana = (marks.toKana & lastBit) != 0;
  }
  return result;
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
  // A long first run, as the whole of an answer in ASCII is, goes by
  // without the windows' bookkeeping.
  if (!kanji) {
    while (r + kWindowReach <= e) {
      const __m512i v = _mm512_loadu_si512(in + r);
      if (NotPlainBits(v) != 0) break;
      _mm512_storeu_si512(out + w, kana ? KanaShifted(v) : v);
      r += kLanes;
      w += kLanes;
    }
  }
  while (r + kWindowReach <= e) {
    const std::size_t window = r;
    const __m512i v0 = _mm512_loadu_si512(in + window);
    const __m512i v1 = _mm512_loadu_si512(in + window + 1);
    const __m512i v2 = _mm512_loadu_si512(in + window + 2);
    const WindowMarks marks = Mark(v0, v1, v2);
    if (kWholeWindows && std::popcount(marks.shifts) >= kShortRuns) {
      const WholeWindow whole = TakeWholeWindow(text, marks, {r, w}, e, kanji, kana);
      e = whole.end;
      if (whole.taken) {
        r = whole.at.read;
        w = whole.at.written;
        kanji = whole.kanji;
        kana = whole.kana;
        continue;
      }
      if (r + kWindowReach > e) break;  // an SO or SI pulled the end in
    }
    __m512i converted[kWays];
    converted[kAsIs] = v0;
    const __m512i euc = _mm512_or_si512(v0, Vec64::Bytes(kHighBit));
    converted[kKana] = KanaShifted(v0);
    const std::uint64_t evenRow = EvenRowBehind(v0);
    converted[kEvenPairs] = Vec64::SjisPairsOf(euc, evenRow, kOddLanes);
    converted[kOddPairs] = Vec64::SjisPairsOf(euc, evenRow, ~kOddLanes);

    std::size_t p = 0;  // the run's start in the window
    for (;;) {
      const std::uint64_t ends = kanji ? marks.endsPairs : marks.endsOneByte;
      const auto q = static_cast<std::size_t>(std::countr_zero(ends & (~std::uint64_t{0} << p)));
      // The lanes from the run's start on go to the result; those behind
      // its end are overwritten later or cut off. Writing never passes
      // reading, so nothing is stored past the window.
      const unsigned way = kanji ? kEvenPairs + static_cast<unsigned>(p & 1) : kana ? kKana : kAsIs;
      Byte* const lane0 = reinterpret_cast<Byte*>(reinterpret_cast<std::uintptr_t>(out + w) - p);
      _mm512_mask_storeu_epi8(lane0, ~std::uint64_t{0} << p, converted[way]);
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
