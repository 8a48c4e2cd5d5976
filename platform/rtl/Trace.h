// An opt-in record of what went over the wire, for finding out what a device
// did: one line per event, "<ms since start> <event>[ <details>]", appended to
// a file. Bytes are shown as their count, their hex and their text with
// escapes, so the file is plain ASCII whatever came.
//
// Off unless started; then every call costs nothing but a test. Started once,
// at the start of the program, before any other thread; afterwards each line
// is one append, so lines of several processes sharing a file never mix.
#pragma once

#include <string>
#include <string_view>

namespace rtl::trace {

// Starts tracing into the file that the environment variable `variable`
// names, when it is set and not empty. A file that cannot be opened gives one
// line on standard error, naming `program`, and the program goes on untraced.
void StartFromEnvironment(const char* variable, std::string_view program);
// Starts tracing into `path`; false (with errno) when it cannot be opened.
bool Start(const std::string& path);
bool On();

// Bytes that must never reach the file in any form (a password): wherever
// they stand in an event or in data, "****" stands instead, before any hex
// is made. Call before the first line that could hold them.
void Hide(std::string_view secret);

void Event(std::string_view text);
// `event` with the count, hex and text of `bytes`; past 4 KiB only the first
// and last 512 bytes are shown.
void Data(std::string_view event, std::string_view bytes);

// The line Data writes after the timestamp, with `secret` hidden (for tests).
std::string RenderData(std::string_view event, std::string_view bytes, std::string_view secret);
// Bytes as a quoted text with escapes, as data lines show them.
std::string Quoted(std::string_view bytes);
// `text` with `secret` hidden.
std::string Masked(std::string_view text, std::string_view secret);

}  // namespace rtl::trace
