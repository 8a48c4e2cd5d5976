// Sixty-four bytes at a time with AVX-512 and byte lanes: the pair arithmetic
// of JIS X 0208 to Shift_JIS on whole vectors, for the 64-byte loops. Built
// into code that runs only where the processor has it.
#pragma once

#if defined(__x86_64__) && !defined(VARDEX_BASELINE_VECTORS)
#define VARDEX_VEC64 1
#include <immintrin.h>

#include <cstdint>

#include "platform/rtl/CpuFeatures.h"
#include "socket/kanji/KanjiBytes.h"

#define VARDEX_TARGET_VEC64 [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")]]

namespace RezUrav::Kanji::Vec64 {

// Whether the loops that drop bytes by the compress of VBMI2 run here. A
// test build leaves them out, so that the loops beside them are tested too.
inline bool CompressInUse() {
#if defined(VARDEX_NO_VBMI2)
  return false;
#else
  return rtl::CpuHasAvx512Vbmi2();
#endif
}

// Sixty-four lanes of one byte.
VARDEX_TARGET_VEC64 inline __m512i Bytes(Byte b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// Lanes of bytes in the range, as bits.
VARDEX_TARGET_VEC64 inline std::uint64_t InRangeBits(__m512i v, ByteRange range) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, Bytes(range.low)),
                                Bytes(static_cast<Byte>(range.high - range.low)));
}

// Every lane made Shift_JIS as a first byte and as a second byte, given as
// EUC-JP (JIS X 0208 bytes with bit 7 set, which the arithmetic takes); the
// lanes in `second` as second bytes, where `evenRow` tells whether the first
// byte of the pair had bit 0 set (an even row).
VARDEX_TARGET_VEC64 inline __m512i SjisPairsOf(__m512i euc, std::uint64_t evenRow,
                                               std::uint64_t second) {
  const __m512i avg = _mm512_avg_epu8(euc, Bytes(kLeadBias));
  const __m512i leads = _mm512_mask_add_epi8(
      avg, _mm512_cmpgt_epi8_mask(euc, Bytes(kLastLowLeadByte)), avg, Bytes(kLeadGap));
  const __m512i evenBase = _mm512_sub_epi8(euc, Bytes(kEvenRowTrailBias));
  const __m512i evenRowTrail = _mm512_mask_add_epi8(
      evenBase, _mm512_cmpgt_epi8_mask(euc, Bytes(kLastTrailBeforeGap)), evenBase, Bytes(1));
  const __m512i trails =
      _mm512_mask_blend_epi8(evenRow, _mm512_sub_epi8(euc, Bytes(kOddRowTrailBias)), evenRowTrail);
  return _mm512_mask_blend_epi8(second, leads, trails);
}

// Thirty-two JIS X 0208 pairs made Shift_JIS, the first byte of each in an
// even lane.
VARDEX_TARGET_VEC64 inline __m512i SjisPairs(__m512i jis) {
  constexpr std::uint64_t kSecondBytes = 0xAAAAAAAAAAAAAAAAu;
  const __m512i euc = _mm512_or_si512(jis, Bytes(kHighBit));
  // Bit 0 of a pair's first byte, set in even rows, moved to bit 7 of its second.
  const std::uint64_t evenRow = _mm512_movepi8_mask(_mm512_slli_epi16(euc, 15));
  return SjisPairsOf(euc, evenRow, kSecondBytes);
}

}  // namespace RezUrav::Kanji::Vec64

#else
#define VARDEX_VEC64 0
#endif
