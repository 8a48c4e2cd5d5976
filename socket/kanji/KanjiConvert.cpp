// The conversion's entry: a block taken through detection and the walk its
// encoding needs. Which file holds which stage:
// docs/conversion.md, "Where the code is".
#include "socket/kanji/KanjiConvert.h"

#include <cstring>

#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiDetect.h"
#include "socket/kanji/KanjiState.h"
#include "socket/kanji/KanjiText.h"
#include "socket/kanji/KanjiWalk.h"

namespace RezUrav {

std::string ConvertKanjiCodeText(std::string_view text) {
  using namespace Kanji;
  if (text.empty()) return {};
  KanjiCode = KanjiCodeJis;
  // The first line ends at a NUL if there is one in it, so detecting before
  // the text is cut there gives the same answer, and the NUL is then looked
  // for only behind the bytes detection passed.
  const std::size_t passed = DetectKanjiCodeMeasuringLine(text);
  // Nothing behind a NUL reaches the result, nor plays any part.
  if (const void* nul = std::memchr(text.data() + passed, kNul, text.size() - passed))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  if (KanjiCode == KanjiCodeSjis) return std::string(text);

  std::string result(text.size(), '\0');
  WorkingText working(reinterpret_cast<const Byte*>(text.data()), text.size(),
                      reinterpret_cast<Byte*>(result.data()));
  working.KnowNoLfBefore(passed);
  Modes modes;
  if (KanjiCode == KanjiCodeJis)
    WalkJis(working, modes);
  else
    WalkEuc(working, modes);
  modes.Store();
  result.resize(working.ResultLength());
  return result;
}

}  // namespace RezUrav
