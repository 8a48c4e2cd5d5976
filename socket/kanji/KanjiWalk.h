// The walks through a JIS or EUC-JP block: the fast runs where they can go,
// the full step (one unit by the whole rules) at every byte they stop at.
#pragma once

#include "socket/kanji/KanjiState.h"
#include "socket/kanji/KanjiText.h"

namespace RezUrav::Kanji {

void WalkJis(WorkingText& text, Modes& modes);
void WalkEuc(WorkingText& text, Modes& modes);

}  // namespace RezUrav::Kanji
