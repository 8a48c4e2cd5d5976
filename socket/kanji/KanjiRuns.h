// The fast runs of the walks: the common steps, those that keep one or two
// bytes and change no mode, done in a tight loop up to the first byte that
// needs the full step. Each takes the cursor's positions into locals and
// hands them back where it stops.
#pragma once

#include "socket/kanji/KanjiState.h"
#include "socket/kanji/KanjiText.h"

namespace RezUrav::Kanji {

// JIS: runs in the modes in force, with the designations and SO and SI
// between them, until the text ends or a byte needs the full step. Not
// among the bytes an ESC changed ahead.
void KeepJisRuns(WorkingText& text, Modes& modes);

// EUC-JP without katakana shift: 0xA1-0xFE and the byte behind it, both
// without bit 7, make a pair; SS2 before katakana goes; plain bytes stay.
// Other 8-bit bytes and a first byte at the end take the full step.
void KeepEucRun(WorkingText& text);

// Half-width katakana in EUC-JP after SO or ESC ( I.
void KeepKanaRun(WorkingText& text);

}  // namespace RezUrav::Kanji
