// Shift_JIS (code page 932) to UTF-8 for a terminal, as a stream.
//
// The mapping is the C library's own (iconv, CP932), taken into tables when
// the program is built, so nothing is opened or loaded when the first text
// comes. A double-byte character split between two pieces is held back and
// completed by the next piece. A byte that code page 932 does not map becomes
// U+FFFD, so a stray byte costs one replacement character instead of the rest
// of the text.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

class SjisToUtf8 {
 public:
  // The UTF-8 of `piece`, less a lead byte at its end that waits for its trail byte.
  std::string Convert(std::string_view piece);
  // What is still held back, as replacement text; the stream starts afresh.
  std::string Finish();
  bool HasPending() const { return !FPending.empty(); }

  // Runs the tables and the conversion through once, so that the first text
  // of a fresh process does not wait for their first touch.
  static void Prepare();

 private:
  std::string FPending;
};

}  // namespace rtl
