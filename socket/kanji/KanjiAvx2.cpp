#include "socket/kanji/KanjiAvx2.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__x86_64__) && !defined(VARDEX_BASELINE_VECTORS)
#define VARDEX_AVX2 1
#include <immintrin.h>

#include "platform/rtl/CpuFeatures.h"
#include "socket/kanji/KanjiAvx2Lanes.h"
#include "socket/kanji/KanjiVec64.h"
#else
#define VARDEX_AVX2 0
#endif

namespace RezUrav::KanjiAvx2 {

#if VARDEX_AVX2

namespace {

using namespace Kanji;

constexpr unsigned kEvenLanes = 0x55555555u;

// Lane i all ones where bit i of `lanes` is set: byte k of `lanes` spread
// over lanes 8k-8k+7, then each lane tests its own bit.
VARDEX_TARGET inline __m256i LanesOf(unsigned lanes) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(lanes)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                           2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(0x8040201008040201);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Lanes that begin a unit among the runs of set lanes in `high`: adding a
// run's start to the run carries through it, which picks out the runs that
// start on even lanes at once.
inline unsigned UnitStarts(unsigned high) {
  const unsigned runStarts = high & ~(high << 1);
  const unsigned oddRuns = (high + (runStarts & kEvenLanes)) & high;
  const unsigned evenRuns = high & ~oddRuns;
  return (evenRuns & kEvenLanes) | (oddRuns & ~kEvenLanes);
}

// For each set of kept lanes among eight, their numbers one after another.
constexpr std::array<std::uint64_t, 256> kKeptLanes = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (kept & (1u << lane)) table[kept] |= std::uint64_t{lane} << (8 * at++);
  }
  return table;
}();

// Stores the lanes of v in `kept` one after another at out, eight lanes at a
// time; returns how many. Each group writes eight bytes.
VARDEX_TARGET inline std::size_t StoreKept(Byte* out, __m256i v, unsigned kept) {
  std::size_t w = 0;
  for (unsigned half = 0; half < 2; ++half) {
    const __m128i lanes = half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    for (unsigned group = 0; group < 2; ++group) {
      const unsigned bits = (kept >> (16 * half + 8 * group)) & 0xFF;
      const std::uint64_t order = kKeptLanes[bits] + (group ? 0x0808080808080808u : 0);
      const __m128i packed =
          _mm_shuffle_epi8(lanes, _mm_cvtsi64_si128(static_cast<long long>(order)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + w), packed);
      w += static_cast<std::size_t>(std::popcount(bits));
    }
  }
  return w;
}

// The constants of the arithmetic, held.
struct PairArithmetic {
  __m256i leadBias;
  __m256i lastLowLeadByte;
  __m256i leadGap;
  __m256i evenRowTrailBias;
  __m256i lastTrailBeforeGap;
  __m256i oddRowTrailBias;
  __m256i secondBytes;  // the odd lanes
};

VARDEX_TARGET inline PairArithmetic HeldPairArithmetic() {
  return {Held(Bytes<kLeadBias>()),
          Held(Bytes<kLastLowLeadByte>()),
          Held(Bytes<kLeadGap>()),
          Held(Bytes<kEvenRowTrailBias>()),
          Held(Bytes<kLastTrailBeforeGap>()),
          Held(Bytes<kOddRowTrailBias>()),
          Held(_mm256_set1_epi16(static_cast<short>(0xFF00)))};
}

// Every lane taken as a pair's first byte.
VARDEX_TARGET inline __m256i Leads(const PairArithmetic& k, __m256i v) {
  const __m256i lead = _mm256_avg_epu8(v, k.leadBias);
  return _mm256_add_epi8(lead,
                         _mm256_and_si256(_mm256_cmpgt_epi8(v, k.lastLowLeadByte), k.leadGap));
}

// Every lane taken as a pair's second byte; bit 7 of each lane of `evenRow`
// is bit 0 of its first byte, set in even rows.
VARDEX_TARGET inline __m256i Trails(const PairArithmetic& k, __m256i v, __m256i evenRow) {
  const __m256i evenRowTrail = _mm256_sub_epi8(_mm256_sub_epi8(v, k.evenRowTrailBias),
                                               _mm256_cmpgt_epi8(v, k.lastTrailBeforeGap));
  const __m256i oddRowTrail = _mm256_sub_epi8(v, k.oddRowTrailBias);
  return _mm256_blendv_epi8(oddRowTrail, evenRowTrail, evenRow);
}

// Pairs made Shift_JIS in place: first bytes in `leads`, second bytes in
// `trails`, `before` the bytes one lane earlier.
VARDEX_TARGET inline __m256i PairsConverted(const PairArithmetic& k, __m256i v, __m256i before,
                                            __m256i leads, __m256i trails) {
  // Bit 0 of the byte before to bit 7, where the blend looks.
  const __m256i trail = Trails(k, v, _mm256_slli_epi16(before, 7));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(v, Leads(k, v), leads), trail, trails);
}

// Sixteen pairs, the first byte of each in an even lane: in each 16-bit lane
// bit 0 of the first byte is 15 bits below bit 7 of the second.
VARDEX_TARGET inline __m256i SixteenPairsConverted(const PairArithmetic& k, __m256i v) {
  return _mm256_blendv_epi8(Leads(k, v), Trails(k, v, _mm256_slli_epi16(v, 15)), k.secondBytes);
}

}  // namespace

bool Available() { return rtl::CpuHasAvx2AndPopcnt(); }

#define VARDEX_TARGET_WIDE VARDEX_TARGET_VEC64

// Whether the 64-byte loop of the JIS two-byte set can run here: AVX-512
// with byte lanes.
const bool kWide = rtl::CpuHasAvx512Bw();

// Whether the 64-byte EUC-JP loop can run here: it drops SS2 with the byte
// compress of VBMI2.
const bool kWideCompress = Vec64::CompressInUse();

// UnitStarts on 64 lanes.
inline std::uint64_t UnitStarts64(std::uint64_t high) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t runStarts = high & ~(high << 1);
  const std::uint64_t oddRuns = (high + (runStarts & kEven)) & high;
  const std::uint64_t evenRuns = high & ~oddRuns;
  return (evenRuns & kEven) | (oddRuns & ~kEven);
}

// ConvertEuc 64 bytes at a time, to the same rules; the 32-byte loop goes on
// where this one stopped, always at the start of a unit. The byte before
// each piece is read where it lies (lane 0 of the first piece is no pair's
// second byte, so the byte before the text is never looked at).
[[gnu::target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt")]] EucStep ConvertEucWide(
    const Byte* in, std::size_t r, std::size_t limit, Byte* out, std::size_t w) {
  bool ss2Seen = false;
  std::uint64_t open = 0;      // lane 0 ends a unit begun in the piece before
  std::uint64_t openPair = 0;  // and that unit is a pair
  for (; r + 2 * kPiece < limit; r += 2 * kPiece) {
    const __m512i v = _mm512_loadu_si512(in + r);
    const std::uint64_t pairBytes = Vec64::InRangeBits(v, kEucPairByte);
    const std::uint64_t kanaBytes = Vec64::InRangeBits(v, kEucKana);
    const std::uint64_t ss2Bytes = _mm512_cmpeq_epi8_mask(v, Vec64::Bytes(kSs2));
    // SO and SI differ in bit 0 alone.
    const std::uint64_t shifts =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, Vec64::Bytes(0xFE)), Vec64::Bytes(kSo)) |
        _mm512_cmpeq_epi8_mask(v, Vec64::Bytes(kEsc));
    const Byte next = in[r + 2 * kPiece];
    const std::uint64_t starts = UnitStarts64(_mm512_movepi8_mask(v) & ~open);
    const std::uint64_t pairs =
        starts & pairBytes & ((pairBytes >> 1) | std::uint64_t{InRange(next, kEucPairByte)} << 63);
    const std::uint64_t ss2 =
        starts & ss2Bytes & ((kanaBytes >> 1) | std::uint64_t{InRange(next, kEucKana)} << 63);
    if (((starts & ~(pairs | ss2)) | shifts) != 0) break;

    // Lane i - 1 of the text in lane i, for bit 0 of each pair's first byte:
    // set in even rows.
    const Byte* const behind =
        reinterpret_cast<const Byte*>(reinterpret_cast<std::uintptr_t>(in + r) - 1);
    const __m512i before =
        _mm512_maskz_loadu_epi8(r == 0 ? ~std::uint64_t{1} : ~std::uint64_t{0}, behind);
    const std::uint64_t seconds = (pairs << 1) | openPair;
    const __m512i converted = _mm512_mask_mov_epi8(
        v, pairs | seconds,
        Vec64::SjisPairsOf(v, _mm512_test_epi8_mask(before, Vec64::Bytes(1)), seconds));
    if (ss2 == 0) {
      _mm512_storeu_si512(out + w, converted);
      w += 2 * kPiece;
    } else {
      ss2Seen = true;
      _mm512_storeu_si512(out + w, _mm512_maskz_compress_epi8(~ss2, converted));
      w += 2 * kPiece - static_cast<std::size_t>(std::popcount(ss2));
    }
    open = (pairs | ss2) >> 63;
    openPair = pairs >> 63;
  }
  if (open) {  // the unit begun in lane 63 goes back to the narrower loop
    --r;
    if (openPair) --w;
  }
  return {r, w, ss2Seen};
}

// The read position always moves on by 32, so that no step waits for the
// one before to count how far it got; a unit may begin in lane 31 and end in
// the next piece. Its first byte is then written (a pair's first byte depends
// on itself alone) or dropped (SS2), and the next piece takes lane 0 as its
// second byte.
VARDEX_TARGET EucStep ConvertEuc(const Byte* in, std::size_t r, std::size_t limit, Byte* out,
                                 std::size_t w) {
  bool ss2Seen = false;
  if (kWideCompress) {
    const EucStep wide = ConvertEucWide(in, r, limit, out, w);
    r = wide.read;
    w = wide.written;
    ss2Seen = wide.ss2;
  }
  const PairArithmetic arithmetic = HeldPairArithmetic();
  const RangeLanes pairByte = HeldRange<kEucPairByte>();
  const RangeLanes kana = HeldRange<kEucKana>();
  const __m256i ss2Byte = Held(Bytes<kSs2>());
  const __m256i allButBit0 = Held(Bytes<0xFE>());
  const __m256i so = Held(Bytes<kSo>());
  const __m256i esc = Held(Bytes<kEsc>());
  bool open = false;      // lane 0 ends a unit begun in the piece before
  bool openPair = false;  // and that unit is a pair
  __m256i previous = _mm256_setzero_si256();
  for (; r + kPiece < limit; r += kPiece) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + r));
    const unsigned pairBytes = LaneBits(InRangeLanes(v, pairByte));
    const unsigned kanaBytes = LaneBits(InRangeLanes(v, kana));
    const unsigned ss2Bytes = LaneBits(_mm256_cmpeq_epi8(v, ss2Byte));
    // SO and SI differ in bit 0 alone.
    const unsigned shifts = LaneBits(_mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(v, allButBit0), so), _mm256_cmpeq_epi8(v, esc)));
    const Byte next = in[r + kPiece];
    const unsigned starts = UnitStarts(LaneBits(v) & ~static_cast<unsigned>(open));
    const unsigned pairs =
        starts & pairBytes &
        ((pairBytes >> 1) | static_cast<unsigned>(InRange(next, kEucPairByte)) << 31);
    const unsigned ss2 = starts & ss2Bytes &
                         ((kanaBytes >> 1) | static_cast<unsigned>(InRange(next, kEucKana)) << 31);
    if (((starts & ~(pairs | ss2)) | shifts) != 0) break;

    // Lane i - 1 of v in lane i, lane 0 from the piece before.
    const __m256i before = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(previous, v, 0x21), 15);
    const __m256i converted =
        PairsConverted(arithmetic, v, before, LanesOf(pairs),
                       LanesOf((pairs << 1) | static_cast<unsigned>(openPair)));
    if (ss2 == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), converted);
      w += kPiece;
    } else {
      ss2Seen = true;
      w += StoreKept(out + w, converted, ~ss2);
    }
    open = ((pairs | ss2) >> 31) != 0;
    openPair = (pairs >> 31) != 0;
    previous = v;
  }
  if (open) {  // the unit begun in lane 31 goes back to the byte-wise way
    --r;
    if (openPair) --w;
  }
  return {r, w, ss2Seen};
}

// ConvertJisPairs 64 bytes at a time; the piece that ends the pairs is stored
// whole too, and its whole pairs counted in. Returns how many bytes it
// converted.
VARDEX_TARGET_WIDE std::size_t ConvertJisPairsWide(const Byte* in, std::size_t n, Byte* out) {
  std::size_t done = 0;
  while (done + 2 * kPiece <= n) {
    const __m512i v = _mm512_loadu_si512(in + done);
    const std::uint64_t pairable = Vec64::InRangeBits(v, kJisPairByte);
    _mm512_storeu_si512(out + done, Vec64::SjisPairs(v));
    if (pairable != ~std::uint64_t{0}) return done + (std::countr_one(pairable) & ~1u);
    done += 2 * kPiece;
  }
  return done;
}

VARDEX_TARGET std::size_t ConvertJisPairs(const Byte* in, std::size_t n, Byte* out) {
  if (kWide) return ConvertJisPairsWide(in, n, out);
  const PairArithmetic arithmetic = HeldPairArithmetic();
  const RangeLanes pairByte = HeldRange<kJisPairByte>();
  const __m256i highBit = Held(Bytes<kHighBit>());
  std::size_t done = 0;
  for (; done + kPiece <= n; done += kPiece) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    if (LaneBits(InRangeLanes(v, pairByte)) != ~0u) break;
    // The same pairs with bit 7 set are EUC-JP, which the arithmetic takes alike.
    const __m256i euc = _mm256_or_si256(v, highBit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                        SixteenPairsConverted(arithmetic, euc));
  }
  return done;
}

#undef VARDEX_TARGET
#undef VARDEX_TARGET_WIDE

#else  // no AVX2 here: the callers never use the loops

bool Available() { return false; }
EucStep ConvertEuc(const Byte*, std::size_t read, std::size_t, Byte*, std::size_t written) {
  return {read, written, false};
}
std::size_t ConvertJisPairs(const Byte*, std::size_t, Byte*) { return 0; }

#endif

const bool kActive = Available();

}  // namespace RezUrav::KanjiAvx2
