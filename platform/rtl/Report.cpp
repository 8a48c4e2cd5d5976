#include "platform/rtl/Report.h"

#include <unistd.h>

#include "platform/rtl/SjisToUtf8.h"
#include "platform/rtl/internal/NoteWrite.h"
#include "platform/rtl/internal/TerminalCharset.h"

namespace rtl {

void WriteReport(std::string_view text) {
  try {
    if (!IsUtf8Terminal(STDERR_FILENO)) {
      WriteNote(text);
      return;
    }
    SjisToUtf8 converter;
    std::string utf8 = converter.Convert(text);
    utf8 += converter.Finish();
    WriteNote(utf8);
  } catch (...) {
    // A report that cannot be made (no memory) must not become a new failure.
  }
}

void WriteNote(std::string_view bytes) {
  try {
    (void)detail::WriteWithoutWaiting(STDERR_FILENO, bytes);
  } catch (...) {
    // As above: no memory for the descriptor's path.
  }
}

}  // namespace rtl
