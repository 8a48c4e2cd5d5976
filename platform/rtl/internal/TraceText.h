// How the trace writes bytes from outside (arguments, addresses, what came
// over the wire): plain ASCII, so a line is one line whatever the bytes were.
// Internal to the run-time library.
#pragma once

#include <string>
#include <string_view>

namespace rtl::trace::detail {

// Printable ASCII as it is, backslash doubled, every other byte as \xNN
// (CR, LF and TAB as \r, \n and \t); with `quote`, '"' as \" too.
void AppendEscaped(std::string& out, std::string_view bytes, bool quote);
// Each byte as a blank and two upper-case hex digits.
void AppendHex(std::string& out, std::string_view bytes);

}  // namespace rtl::trace::detail
