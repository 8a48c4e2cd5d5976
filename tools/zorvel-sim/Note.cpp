/*
 * Builds each message as one line, "zorvel-sim: " first and a newline last, and hands it whole to
 * rtl::WriteNote; NoteError puts strerror's text before it.
 */
#include "tools/zorvel-sim/Note.h"

#include <cstring>
#include <string>

#include "platform/rtl/Report.h"

namespace zorvel {

void Note(std::string_view text) {
  std::string line = "zorvel-sim: ";
  line.append(text);
  line += '\n';
  rtl::WriteNote(line);
}

void NoteError(std::string_view text, int error) {
  std::string line(text);
  line += ": ";
  line += std::strerror(error);
  Note(line);
}

}  // namespace zorvel
