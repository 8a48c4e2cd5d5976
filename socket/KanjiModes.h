// The JIS shift state as a walk carries it, and the designations that set it.
#pragma once

#include "socket/KanjiBytes.h"
#include "socket/KanjiConvert.h"

namespace RezUrav::Kanji {

// The modes as the walk sees them: kept locally, so that the compiler need not
// reload them after every byte it writes, and stored back when the walk ends.
struct Modes {
  Byte kanji = KanjiMode;
  Byte kana = KanaMode;
  void Store() const {
    KanjiMode = kanji;
    KanaMode = kana;
  }
};

// ESC, then these two bytes without bit 7: a designation of the table sets
// the modes (and the walk removes the three bytes).
inline bool TakeDesignation(Byte b1, Byte b2, Modes& modes) {
  switch (b1 << 8 | b2) {
    case '$' << 8 | '@':
    case '$' << 8 | 'B':
      modes.kanji = ModeOn;
      modes.kana = 0;
      return true;
    case '(' << 8 | 'B':
    case '(' << 8 | 'H':
    case '(' << 8 | 'J':
      modes.kanji = 0;
      modes.kana = 0;
      return true;
    case '(' << 8 | 'I':
      modes.kanji = 0;
      modes.kana = ModeOn;
      return true;
    default:
      return false;
  }
}

}  // namespace RezUrav::Kanji
