// The JIS runs 64 bytes at a time, on processors with AVX-512 and byte lanes:
// the runs and the shifts between them found from bit masks of a 64-byte
// window, so that a run's end costs no branch that depends on the text.
#pragma once

#include <cstddef>

#include "socket/kanji/KanjiState.h"
#include "socket/kanji/KanjiText.h"

namespace RezUrav::Kanji {

// Whether the 64-byte runs can run here.
extern const bool kJisWide;

// Where the 64-byte runs stopped, the end as SO and SI pulled it in, and the
// modes in force there.
struct JisWideStop {
  Positions at;
  std::size_t end;
  Modes modes;
};

// The runs in the modes in force, and the designations, SO and SI between
// them, from `at` until the text ends at `end` or a byte asks for what the
// 16-byte runs do: a byte of the two-byte set that pairs with none, a pair
// around a run's end, a byte that needs the full step. Stops 66 bytes before
// `end`, and wherever kJisWide is false, without a step.
JisWideStop KeepJisRunsWide(WorkingText& text, Positions at, std::size_t end, Modes modes);

}  // namespace RezUrav::Kanji
