// Writing whole byte runs to a file descriptor. Internal to the run-time library.
#pragma once

#include <string_view>

namespace rtl::detail {

// Writes `text` completely (in one system call when it can), riding out
// interrupted and partial writes and waiting, not spinning, on a non-blocking
// descriptor that is full. Returns 0, or the errno of the failure. SIGPIPE is
// ignored from the first call on, so a vanished reader is EPIPE.
int WriteAll(int fd, std::string_view text);

// From here on a write to a pipe whose reader is gone fails with EPIPE
// instead of ending the process.
void IgnoreBrokenPipe();

}  // namespace rtl::detail
