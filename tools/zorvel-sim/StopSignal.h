// SIGINT and SIGTERM as an event: a flag and a descriptor that turns
// readable, so a wait in poll() wakes for them and a call they interrupt
// (no SA_RESTART) gives EINTR to a caller that then looks at the flag.
#pragma once

namespace zorvel::stop {

// Installs the handlers and the descriptor; SIGPIPE is ignored from then on.
// False (with errno) when the system gives no pipe.
bool Install();
bool Requested();
// Ends the serving as a signal would (after a report of why).
void Request();
// Readable once a stop was requested; poll it with the rest.
int Descriptor();

// While set, a stop also opens `fifo` for reading, so an open of it for
// writing that waits for a reader returns even when the signal came just
// before the open began. Null clears it. The path must outlive the setting.
void UnblockFifoOnStop(const char* fifo);

}  // namespace zorvel::stop
