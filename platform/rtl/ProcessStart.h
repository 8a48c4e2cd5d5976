// What either program does first in its entry, before it opens anything.
#pragma once

namespace rtl {

// Standard input, output and error that are not open are opened on
// /dev/null, for reading only: a write to them still fails (EBADF), as to a
// closed descriptor, but no socket, pipe or file of the run can take 0-2 and
// receive what was meant for them. SIGXFSZ is ignored: a write past the
// file-size limit (ulimit -f) fails with EFBIG like any failed write instead
// of ending the process. Call once more and nothing changes.
void PrepareProcess();

}  // namespace rtl
