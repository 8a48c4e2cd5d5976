// Which encoding a block is in, from its first line.
#pragma once

#include <cstddef>
#include <string_view>

namespace RezUrav {

// Sets KanjiCode from the text's first line, the bytes before its first NUL,
// ^Z, CR or LF; changes nothing else.
void DetectKanjiCode(std::string_view text);

// DetectKanjiCode, telling how far from the start its scan went: none of
// those bytes is a NUL, ^Z, CR or LF. The conversion then need not read them
// again for a NUL or an LF.
std::size_t DetectKanjiCodeMeasuringLine(std::string_view text);

}  // namespace RezUrav
