// The unit's conversion state, and the names its values go by: the encoding
// of the block converted last, and the JIS shift state a block leaves to the
// next. One set, shared by every VOduRude, used only on the thread that runs
// the message loop, so it takes no lock. The shift state deliberately
// outlives a block, so that text whose designation came in an earlier block
// still converts.
#pragma once

#include <cstdint>

namespace RezUrav {

// KanjiCode values: the encoding of the block converted last.
constexpr std::int32_t KanjiCodeJis = 0;  // a first line without 8-bit bytes
constexpr std::int32_t KanjiCodeEuc = 1;
constexpr std::int32_t KanjiCodeSjis = 2;

// Both modes are 0 or 0x80, the bit that a converted byte gains or loses.
constexpr std::uint8_t ModeOn = 0x80;

extern std::int32_t KanjiCode;
extern std::uint8_t KanjiMode;  // ModeOn while JIS text is in its two-byte set
extern std::uint8_t KanaMode;   // ModeOn while half-width katakana is designated

namespace Kanji {

// The modes as a walk sees them: kept locally, so that the compiler need not
// reload them after every byte it writes, and stored back when the walk ends.
struct Modes {
  std::uint8_t kanji = KanjiMode;
  std::uint8_t kana = KanaMode;
  void Store() const {
    KanjiMode = kanji;
    KanaMode = kana;
  }
};

// ESC, then these two bytes without bit 7: a designation of the table sets
// the modes (and the walk removes the three bytes).
inline bool TakeDesignation(std::uint8_t b1, std::uint8_t b2, Modes& modes) {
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

}  // namespace Kanji
}  // namespace RezUrav
