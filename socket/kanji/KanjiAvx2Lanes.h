// Thirty-two lanes of one byte with AVX2: the pieces the 32-byte loops of
// the conversion share (constants, lane masks, byte ranges). Built into code
// that runs only where the processor has AVX2.
#pragma once

#if defined(__x86_64__) && !defined(VARDEX_BASELINE_VECTORS)
#include <immintrin.h>

#include <cstddef>

#include "socket/kanji/KanjiBytes.h"

#define VARDEX_TARGET [[gnu::target("avx2,popcnt")]]

namespace RezUrav::KanjiAvx2 {

constexpr std::size_t kPiece = 32;

// Thirty-two lanes of one byte.
template <Kanji::Byte b>
VARDEX_TARGET inline __m256i Bytes() {
  return _mm256_set1_epi8(static_cast<char>(b));
}

// A constant made opaque to the compiler once, before a loop, so that it stays
// in a register: knowing its value, the compiler would build it again from an
// immediate in every round.
VARDEX_TARGET inline __m256i Held(__m256i lanes) {
  asm("" : "+x"(lanes));
  return lanes;
}

VARDEX_TARGET inline unsigned LaneBits(__m256i lanes) {
  return static_cast<unsigned>(_mm256_movemask_epi8(lanes));
}

// A byte range as the test of it takes it: its low end, and its width.
struct RangeLanes {
  __m256i low;
  __m256i span;
};

template <Kanji::ByteRange range>
VARDEX_TARGET inline RangeLanes HeldRange() {
  return {Held(Bytes<range.low>()), Held(Bytes<range.high - range.low>())};
}

// Lanes of bytes in the range, as all ones.
VARDEX_TARGET inline __m256i InRangeLanes(__m256i v, const RangeLanes& range) {
  const __m256i x = _mm256_sub_epi8(v, range.low);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, range.span), x);
}

}  // namespace RezUrav::KanjiAvx2

#endif
