// Thirty-two bytes at a time for the received-text conversion, on processors
// with AVX2: the loops that carry most of the time for Japanese text, the
// EUC-JP walk through well-formed text and the JIS two-byte set (the scan of
// a first line is KanjiAvx2Scan's).
// Each stops where a byte needs the full rules and hands back its position,
// so that the conversion goes on from there the usual way. Where the
// processor has AVX-512 with byte lanes as well, the JIS two-byte set goes
// 64 bytes at a time, and the EUC-JP walk too where it
// has the byte compress of VBMI2.
#pragma once

#include <cstddef>

#include "socket/kanji/KanjiBytes.h"

namespace RezUrav::KanjiAvx2 {

using Kanji::Byte;

// Whether these loops can run here: an x86-64 processor with AVX2.
bool Available();
// The same, learnt once when the program starts.
extern const bool kActive;

// Where the EUC-JP walk got to, and whether it passed an SS2.
struct EucStep {
  std::size_t read;
  std::size_t written;
  bool ss2;
};

// Converts whole units of well-formed EUC-JP from in[read] on to out[written]:
// a pair of 0xA1-0xFE bytes becomes Shift_JIS, SS2 before katakana goes, and
// 7-bit bytes but SO, SI and ESC stay. Reads only below `limit` and stops
// before a 32-byte piece with anything else, at the start of a unit. Writes
// no further than the bytes read.
EucStep ConvertEuc(const Byte* in, std::size_t read, std::size_t limit, Byte* out,
                   std::size_t written);

// Converts the JIS X 0208 pairs at in (n bytes) to out, 32 bytes at a time
// while all 32 are 0x21-0x7E, the first a pair's first byte; returns how many
// bytes it converted. With AVX-512, 64 at a time, and the whole pairs at the
// start of the 64 bytes that end them are converted too; the bytes stored
// behind those (never past in + n, counted from out) are overwritten later or
// cut off.
std::size_t ConvertJisPairs(const Byte* in, std::size_t n, Byte* out);

}  // namespace RezUrav::KanjiAvx2
