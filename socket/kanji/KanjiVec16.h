// Sixteen bytes at a time, in the compiler's portable vectors (SSE2 on
// x86-64): lane i is byte i of the text. Where the byte order would mix up the
// bytes of a pair in a 16-bit lane, the callers go byte by byte instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "socket/kanji/KanjiBytes.h"

namespace RezUrav::Kanji {

using Vec = Byte __attribute__((vector_size(16)));
using PairLanes = std::int16_t __attribute__((vector_size(16)));  // a pair each, first byte low
constexpr std::size_t kVec = sizeof(Vec);
constexpr bool kVectorScan = std::endian::native == std::endian::little;
constexpr unsigned kAllLanes = 0xFFFF;
constexpr unsigned kEvenLanes = 0x5555;

inline Vec LoadVec(const Byte* p) {
  Vec v;
  std::memcpy(&v, p, kVec);
  return v;
}

inline void StoreVec(Byte* p, Vec v) { std::memcpy(p, &v, kVec); }

// Bit 7 of every lane, lane i in bit i.
inline unsigned LaneBits(Vec v) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(v)));
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < kVec; ++i) bits |= static_cast<unsigned>(v[i] >> 7) << i;
  return bits;
#endif
}

// A lane-wise comparison as lanes of all ones or zero.
template <typename Comparison>
inline Vec AsMask(Comparison lanes) {
  return std::bit_cast<Vec>(lanes);
}

inline Vec InRangeLanes(Vec v, ByteRange range) {
  return AsMask(static_cast<Vec>(v - range.low) <= static_cast<Byte>(range.high - range.low));
}

// Lanes of bytes that are not plain: ESC, SO, SI and 8-bit bytes.
inline unsigned NotPlainLanes(Vec v) {
  return LaneBits(v | AsMask((v & 0xFE) == kSo) | AsMask(v == kEsc));
}

// Lanes of bytes that end the first line.
inline Vec FirstLineStops(Vec v) {
  return AsMask(v == kNul) | AsMask(v == kCtrlZ) | AsMask(v == kCr) | AsMask(v == kLf);
}

// The odd lanes, the second bytes of pairs, moved to the first eight.
inline Vec SecondBytes(Vec v) {
  return __builtin_shufflevector(v, v, 1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
}

// How many bytes at the start of a vector of sixteen make whole pairs.
inline std::size_t WholePairs(unsigned pairable) {
  return static_cast<std::size_t>(std::countr_one(pairable)) & ~std::size_t{1};
}

// Eight pairs at once (PutSjisPair's arithmetic), for bytes whose low 7 bits
// lie in 0x21-0x7E. There the quotient is half the row and the remainder the
// cell, plus 94 in odd rows; no lane's arithmetic reaches into the next.
inline Vec EightSjisPairs(Vec v) {
  const PairLanes x = std::bit_cast<PairLanes>(v);
  const PairLanes row = (x & kLow7) - kJisFirst;
  const PairLanes cell = ((x >> 8) & kLow7) - kJisFirst;
  PairLanes lead = (row >> 1) + kFirstLead;
  lead += (lead > kLastLowLead) & kLeadGap;
  PairLanes trail =
      cell + (((row << 15) >> 15) & kCellsPerRow) + kFirstTrail;  // 94 more in odd rows
  trail -= trail >= kTrailGap;                                    // a true lane is -1
  return std::bit_cast<Vec>(PairLanes(lead | (trail << 8)));
}

}  // namespace RezUrav::Kanji
