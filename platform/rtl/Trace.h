// An opt-in record of what went over the wire, for finding out what a device
// did: one line per event, "<ms since start> <event>[ <details>]", appended to
// a file. Bytes are shown as their count, their hex and their text with
// escapes, and every text from outside is escaped, so the file is plain ASCII
// with one line per event whatever came. The format is in docs/platform.md.
//
// An observer: it never changes what the program does, prints or how long it
// takes. It opens and writes without blocking (a line that cannot go at once
// and whole is dropped and counted, and Finish reports the count), writes
// each line in one write of under 4096 bytes, creates its file for its
// owner alone, and keeps no descriptor the program may need.
//
// Secrets (a password) show in no form: not as they are, not escaped, not in
// hex, not split over blocks, not in a converted form of the bytes nor in the
// converted text of bytes that hold them; and no count gives their length
// away. A secret the peer turns into a form of its own (hex, base64) is
// beyond its reach. Finding them costs the same per byte whatever their
// length.
//
// Off unless started; then every call costs nothing but a test. Started once,
// at the start of the program, before any other thread, and used from that
// thread.
#pragma once

#include <string>
#include <string_view>

namespace rtl::trace {

// Starts tracing into the file that the environment variable `variable`
// names, when it is set and not empty. A file that cannot be opened at once
// (a FIFO without a reader too) gives one line on standard error, naming
// `program`, and the program goes on untraced.
void StartFromEnvironment(const char* variable, std::string_view program);
// Starts tracing into `path`; false (with errno) when it cannot be opened at once.
bool Start(const std::string& path);
bool On();

// Bytes that must never reach the file in any form; each call adds one.
// Call before the first line that could hold them.
void Hide(std::string_view secret);

// A line of the program's own words; bytes from outside in it are escaped
// and secrets hidden.
void Event(std::string_view text);
// A field from outside (an argument, a name) for an Event: in quotes, escaped,
// secrets hidden.
std::string Quoted(std::string_view bytes);

// A block of `stream` ("send", "recv"). Its line comes at once, but for an
// end that could begin a secret, which comes with the next block.
void Data(std::string_view stream, std::string_view bytes);
// A received block and what the program converted it to. While it is open
// whether one of them holds part of a secret, its lines wait for the next
// block of the stream.
void Received(std::string_view stream, std::string_view raw, std::string_view converted);
// The stream ended: what it still held is written.
void EndStream(std::string_view stream);
// Every stream ended (before the program's last line).
void EndStreams();

// Writes what every stream still holds and, when lines were dropped, says
// how many on standard error (once), naming `program`.
void Finish(std::string_view program);

}  // namespace rtl::trace
