#include "socket/kanji/KanjiAvx2Scan.h"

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

using namespace Kanji;

namespace {

#define VARDEX_TARGET_WIDE VARDEX_TARGET_VEC64

// Whether the 64-byte loop can run here: AVX-512 with byte lanes.
const bool kWide = rtl::CpuHasAvx512Bw();

// Bytes that stop the first-line scan: those that end the line (NUL, LF, CR,
// Ctrl-Z) and 0x80-0x9F but SS2. Each high nibble that has such bytes takes
// one bit; the table of low nibbles holds the bits of the high nibbles that
// stop with it, that of high nibbles the bit of each.
constexpr Byte kStopHigh0 = 1;  // 0x0_: NUL, LF, CR
constexpr Byte kStopHigh1 = 2;  // 0x1_: Ctrl-Z
constexpr Byte kStopHigh8 = 4;  // 0x8_ but SS2
constexpr Byte kStopHigh9 = 8;  // 0x9_

// Passes 64-byte pieces as ScanFirstLine does; the 32-byte loop goes on from
// where this one stopped.
VARDEX_TARGET_WIDE std::size_t ScanFirstLineWide(const Byte* bytes, std::size_t n, LineScan& scan) {
  constexpr Byte k0 = kStopHigh0, k1 = kStopHigh1, k8 = kStopHigh8, k9 = kStopHigh9;
  static_assert(kNul == 0x00 && kLf == 0x0A && kCr == 0x0D && kCtrlZ == 0x1A && kSs2 == 0x8E);
  const __m512i lowTable = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_setr_epi8(k0 | k8 | k9, k8 | k9, k8 | k9, k8 | k9, k8 | k9, k8 | k9, k8 | k9,
                            k8 | k9, k8 | k9, k8 | k9, k0 | k1 | k8 | k9, k8 | k9, k8 | k9,
                            k0 | k8 | k9, k9, k8 | k9));
  const __m512i highTable = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_setr_epi8(k0, k1, 0, 0, 0, 0, 0, 0, k8, k9, 0, 0, 0, 0, 0, 0));
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i ss2Byte = _mm512_set1_epi8(static_cast<char>(kSs2));
  __m512i seen = _mm512_setzero_si512();
  std::size_t ss2Piece = 0;
  std::uint64_t ss2Lanes = 0;
  std::size_t i = 0;
  for (; i + 2 * kPiece <= n; i += 2 * kPiece) {
    const __m512i v = _mm512_loadu_si512(bytes + i);
    const __m512i low = _mm512_shuffle_epi8(lowTable, _mm512_and_si512(v, nibble));
    const __m512i high =
        _mm512_shuffle_epi8(highTable, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
    if (_mm512_test_epi8_mask(low, high) != 0) break;
    seen = _mm512_or_si512(seen, v);
    const std::uint64_t ss2Here = _mm512_cmpeq_epi8_mask(v, ss2Byte);
    ss2Piece = ss2Here ? i : ss2Piece;
    ss2Lanes = ss2Here ? ss2Here : ss2Lanes;
  }
  scan.eightBit = _mm512_movepi8_mask(seen) != 0;
  if (ss2Lanes) scan.lastSs2 = ss2Piece + static_cast<std::size_t>(std::bit_width(ss2Lanes) - 1);
  return i;
}

}  // namespace

VARDEX_TARGET LineScan ScanFirstLine(const Byte* bytes, std::size_t n, std::size_t none) {
  LineScan scan;
  scan.lastSs2 = none;
  std::size_t i = 0;
  if (kWide) {
    i = ScanFirstLineWide(bytes, n, scan);
    if (i + kPiece > n) {
      scan.passed = i;
      return scan;
    }
  }
  const bool eightBitWide = scan.eightBit;
  const std::size_t ss2Wide = scan.lastSs2;
  const __m256i ss2Byte = Held(Bytes<kSs2>());
  const __m256i ctrlZ = Held(Bytes<kCtrlZ>());
  const __m256i cr = Held(Bytes<kCr>());
  const __m256i lf = Held(Bytes<kLf>());
  const RangeLanes control8 = HeldRange<kControl8>();
  __m256i seen = _mm256_setzero_si256();
  std::size_t ss2Piece = 0;
  unsigned ss2Lanes = 0;
  for (; i + kPiece <= n; i += kPiece) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i ss2 = _mm256_cmpeq_epi8(v, ss2Byte);
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, ctrlZ)),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)));
    if (LaneBits(_mm256_or_si256(ends, _mm256_andnot_si256(ss2, InRangeLanes(v, control8)))) != 0)
      break;
    seen = _mm256_or_si256(seen, v);
    const unsigned ss2Here = LaneBits(ss2);
    ss2Piece = ss2Here ? i : ss2Piece;
    ss2Lanes = ss2Here ? ss2Here : ss2Lanes;
  }
  scan.passed = i;
  scan.eightBit = eightBitWide || LaneBits(seen) != 0;
  scan.lastSs2 =
      ss2Lanes ? ss2Piece + static_cast<std::size_t>(std::bit_width(ss2Lanes) - 1) : ss2Wide;
  return scan;
}

#undef VARDEX_TARGET_WIDE

#else  // no AVX2 here: the callers never use the scan

LineScan ScanFirstLine(const Kanji::Byte*, std::size_t, std::size_t none) {
  return {0, false, none};
}

#endif

}  // namespace RezUrav::KanjiAvx2
