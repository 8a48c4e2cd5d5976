// The runs of one byte a character, from the read position to the first byte
// that is not plain (ESC, SO, SI or an 8-bit byte). Sixteen bytes at a time
// where sixteen are left: each sixteen is stored converted whole, and the
// bytes stored behind the run's end are overwritten later or cut off.
#pragma once

#include <bit>
#include <cstddef>

#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiText.h"
#include "socket/kanji/KanjiVec16.h"

namespace RezUrav::Kanji {

// No shift: plain bytes stay as they are.
inline Positions PlainRun(const Byte* in, Byte* out, Positions at, std::size_t e) {
  std::size_t r = at.read;
  std::size_t w = at.written;
  if constexpr (kVectorScan) {
    for (; r + kVec <= e; r += kVec, w += kVec) {
      const Vec v = LoadVec(in + r);
      StoreVec(out + w, v);
      if (const unsigned marks = NotPlainLanes(v)) {
        const auto n = static_cast<std::size_t>(std::countr_zero(marks));
        return {r + n, w + n};
      }
    }
  }
  for (; r < e && IsPlain(in[r]); ++r, ++w) out[w] = in[r];
  return {r, w};
}

// Half-width katakana: of the plain bytes, 0x21-0x5F gain bit 7.
inline Positions KanaRun(const Byte* in, Byte* out, Positions at, std::size_t e) {
  std::size_t r = at.read;
  std::size_t w = at.written;
  if constexpr (kVectorScan) {
    for (; r + kVec <= e; r += kVec, w += kVec) {
      const Vec v = LoadVec(in + r);
      StoreVec(out + w, v | (InRangeLanes(v, kJisKana) & kHighBit));
      if (const unsigned marks = NotPlainLanes(v)) {
        const auto n = static_cast<std::size_t>(std::countr_zero(marks));
        return {r + n, w + n};
      }
    }
  }
  for (; r < e && IsPlain(in[r]); ++r, ++w)
    out[w] = InRange(in[r], kJisKana) ? in[r] | kHighBit : in[r];
  return {r, w};
}

}  // namespace RezUrav::Kanji
