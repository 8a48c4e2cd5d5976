// Received-text code detection and conversion to Shift_JIS: a received block
// is taken as JIS (ISO-2022-JP with half-width katakana), EUC-JP or Shift_JIS
// by its first line, and JIS and EUC-JP blocks are converted to Shift_JIS.
// The state it reads and leaves is in KanjiState.h.
#pragma once

#include <string>
#include <string_view>

#include "socket/kanji/KanjiState.h"

namespace RezUrav {

// The block in Shift_JIS, converted from JIS or EUC-JP as its first line says,
// carrying KanjiMode and KanaMode over to the next block. Never fails: bytes
// that break their encoding come out altered. An empty block changes nothing.
std::string ConvertKanjiCodeText(std::string_view text);

}  // namespace RezUrav
