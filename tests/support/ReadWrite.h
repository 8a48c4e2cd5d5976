// Reading and writing a peer's descriptor (a socket or a pipe) with a
// deadline, so a test or benchmark that meets a silent peer fails instead of
// hanging. Interrupted calls are retried.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/Clock.h"

namespace testing_support {

// True when `fd` is readable (or has hung up) before `deadline`.
bool WaitReadable(int fd, SteadyClock::time_point deadline);

// Writes all of `bytes` with write(2); false when the descriptor fails.
bool WriteAll(int fd, std::string_view bytes);

// Sends all of `bytes` on a blocking socket, never raising SIGPIPE; false
// when the peer is gone.
bool TrySendAll(int fd, std::string_view bytes);
// The same; throws std::runtime_error when the peer is gone.
void SendAll(int fd, std::string_view bytes);

// One read(2) appended to `got`, without waiting for more; false at the end of
// the stream or an error.
bool ReadSome(int fd, std::string& got);

// Appends what arrives to `got` until it holds `count` bytes; false on the
// deadline, the end of the stream or an error.
bool ReadAtLeast(int fd, std::size_t count, std::string& got, SteadyClock::time_point deadline);
// Reads what arrives until `count` bytes came or timeoutMs passed.
std::string ReadFor(int fd, std::size_t count, int timeoutMs);

// Appends what arrives to `got` until it holds `text`; false on the
// deadline, the end of the stream or an error.
bool ReadUntil(int fd, std::string_view text, std::string& got, SteadyClock::time_point deadline);

// Reads one line a byte at a time, so nothing behind it is taken; `line`
// gets it without its LF, cut at `limit` bytes. False when no LF came by
// `deadline` or within `limit` bytes.
bool ReadLine(int fd, std::string& line, SteadyClock::time_point deadline,
              std::size_t limit = 4096);

}  // namespace testing_support
