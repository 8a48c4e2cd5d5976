// Writing a note to a descriptor that others may share (standard error)
// without ever waiting. Internal to the run-time library.
#pragma once

#include <string_view>

namespace rtl::detail {

// Writes what of `text` can go at once; true when all of it went. A full pipe,
// a stopped terminal or a reader that is gone make the rest go missing. The
// descriptor's own file status flags are left as they are: the shell and the
// other processes that share it never see it turn non-blocking.
bool WriteWithoutWaiting(int fd, std::string_view text);

}  // namespace rtl::detail
