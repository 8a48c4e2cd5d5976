/*
 * Implements --background with a fork and a close-on-exec pipe. The parent blocks reading the
 * pipe, while the child keeps the write end until Ready writes a byte. If the child ends first,
 * the read sees end of file, and the parent reaps the child and exits with its status.
 */
#include "tools/zorvel-sim/Background.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/zorvel-sim/Note.h"

namespace zorvel::background {
namespace {

[[noreturn]] void WaitForReady(int readEnd, pid_t child) {
  char byte = 0;
  ssize_t got;
  while ((got = ::read(readEnd, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1) {
    std::printf("%d\n", static_cast<int>(child));
    // The id's flush is checked, and a failed flush exits with 1.
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  // It ended before it listened, after saying why.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // _Exit skips flushing again; a child killed by a signal gives 1.
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int Start() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    NoteError("cannot start in the background", errno);
    return -1;
  }
  // Flushed before fork so buffered output is not written by both processes.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    NoteError("cannot start in the background", errno);
    return -1;
  }
  if (child > 0) {
    ::close(ready[1]);
    WaitForReady(ready[0], child);
  }
  ::close(ready[0]);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    // Closing is skipped when open itself returned 0 or 1, which is now standard input or output.
    if (null > 1) ::close(null);
  }
  return ready[1];
}

void Ready(int descriptor) {
  char byte = 1;
  while (::write(descriptor, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(descriptor);
}

}  // namespace zorvel::background
