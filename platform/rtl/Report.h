// Notes on standard error: the reports that stand where the original platform
// showed a message box, the trace's notices and the simulator's messages.
//
// A note never makes the program wait: when standard error is a full pipe (a
// log reader that stopped), a stopped terminal or gone, what cannot go at once
// goes missing. Neither raises.
#pragma once

#include <string_view>

namespace rtl {

// Writes Shift_JIS text to standard error as it is (converted to UTF-8 when
// standard error is a UTF-8 terminal).
void WriteReport(std::string_view text);

// Writes bytes to standard error as they are.
void WriteNote(std::string_view bytes);

}  // namespace rtl
