/*
 * Holds the one shared conversion state, which starts as JIS with both shift modes off.
 */
#include "socket/kanji/KanjiState.h"

namespace RezUrav {

std::int32_t KanjiCode = 0;
std::uint8_t KanjiMode = 0;
std::uint8_t KanaMode = 0;

}  // namespace RezUrav
