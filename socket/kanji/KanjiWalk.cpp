#include "socket/kanji/KanjiWalk.h"

#include <cstddef>

#include "socket/kanji/KanjiBytes.h"
#include "socket/kanji/KanjiRuns.h"

namespace RezUrav::Kanji {

namespace {

// One step of the JIS walk; returns how far the walk advances (0 when bytes
// were removed at the read position).
int JisToSjis(WorkingText& text, Modes& modes) {
  const std::size_t p = text.Read();
  const Byte b = text.At(p) & kLow7;
  if (b == kSo || b == kSi) {
    modes.kana = b == kSo ? ModeOn : 0;
    modes.kanji = 0;
    text.RemoveCuttingAtLf(1);
    return 0;
  }
  if (b == kEsc) {
    Byte b1 = kNul;
    Byte b2 = kNul;
    if (p + 1 < text.End()) b1 = text.ClearHighBitAhead(p + 1);
    if (b1 != kNul && p + 2 < text.End()) b2 = text.ClearHighBitAhead(p + 2);
    if (b2 != kNul && TakeDesignation(b1, b2, modes)) {
      text.Remove(3);
      return 0;
    }
  }
  if (modes.kanji == 0) {
    text.Keep(modes.kana != 0 && InRange(b, kJisKana) ? b | kHighBit : b);
    return 1;
  }
  if (!InRange(b, kJisPairByte) || p + 1 == text.End()) {
    text.Keep(b);
    return 1;
  }
  text.KeepPair(b, text.At(p + 1));  // the second byte as it stands, bit 7 and all
  return 2;
}

// One step of the EUC-JP walk; returns how far the walk advances (0 when bytes
// were removed at the read position).
int EucToSjis(WorkingText& text, Modes& modes) {
  const std::size_t p = text.Read();
  const Byte b = text.At(p);
  const bool hasNext = p + 1 < text.End();
  if (b == kEsc && p + 2 < text.End() && text.At(p + 1) == '(' &&
      (text.At(p + 2) == 'I' || text.At(p + 2) == 'J')) {
    modes.kana = text.At(p + 2) == 'I' ? ModeOn : 0;
    text.RemoveCuttingAtLf(3);
    return 0;
  }
  if (b == kSo || b == kSi) {
    modes.kana = b == kSo ? ModeOn : 0;
    text.RemoveCuttingAtLf(1);
    return 0;
  }
  if (modes.kana != 0) {
    text.Keep(InRange(b, kJisKana) ? b | kHighBit : b);
    return 1;
  }
  if (b == kSs2 && hasNext && InRange(text.At(p + 1), kEucKana)) {
    text.RemoveCuttingBehindLf();
    text.Keep(text.At(p + 1));  // the katakana byte is already Shift_JIS
    return 1;
  }
  if (!InRange(b, kEucPairByte)) {
    text.Keep(b & kLow7);
    return 1;
  }
  if (!hasNext) {
    text.Keep(b);
    return 1;
  }
  text.KeepPair(b & kLow7, text.At(p + 1) & kLow7);
  return 2;
}

}  // namespace

void WalkJis(WorkingText& text, Modes& modes) {
  while (text.More()) {
    if (!text.InCleared()) {  // bytes an ESC changed ahead take the full step
      KeepJisRuns(text, modes);
      if (!text.More()) break;
    }
    JisToSjis(text, modes);
  }
}

void WalkEuc(WorkingText& text, Modes& modes) {
  while (text.More()) {
    if (modes.kana != 0)
      KeepKanaRun(text);
    else
      KeepEucRun(text);
    if (!text.More()) break;
    EucToSjis(text, modes);
  }
}

}  // namespace RezUrav::Kanji
