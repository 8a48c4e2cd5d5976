// The scan of a block's first line, 32 bytes at a time on processors with
// AVX2 (64 with AVX-512 and byte lanes): how far the line goes without a byte
// that needs the full rules, whether it holds 8-bit bytes, and where its last
// SS2 is. Used only where KanjiAvx2::kActive.
#pragma once

#include <cstddef>

#include "socket/kanji/KanjiBytes.h"

namespace RezUrav::KanjiAvx2 {

// What the first-line scan found in the bytes it passed.
struct LineScan {
  std::size_t passed = 0;  // bytes passed, a multiple of 32
  bool eightBit = false;   // an 8-bit byte among them
  std::size_t lastSs2;     // the last SS2 among them, or none (as given)
};

// Passes 32-byte pieces of `bytes` (n long) that end no line and hold no byte
// in 0x80-0x9F but SS2; `none` stands for no SS2.
LineScan ScanFirstLine(const Kanji::Byte* bytes, std::size_t n, std::size_t none);

}  // namespace RezUrav::KanjiAvx2
