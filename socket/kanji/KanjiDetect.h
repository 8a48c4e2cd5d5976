// Which encoding a block is in, from its first line.
#pragma once

#include <string_view>

namespace RezUrav {

// Sets KanjiCode from the text's first line, the bytes before its first NUL,
// ^Z, CR or LF; changes nothing else.
void DetectKanjiCode(std::string_view text);

}  // namespace RezUrav
