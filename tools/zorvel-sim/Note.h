// The simulator's messages on standard error, one line each, "zorvel-sim: "
// first. They never make it wait: on a full or gone standard error a message
// goes missing (rtl::WriteNote).
#pragma once

#include <string_view>

namespace zorvel {

void Note(std::string_view text);
// `text`, then ": " and the system's words for `error` (an errno value).
void NoteError(std::string_view text, int error);

}  // namespace zorvel
