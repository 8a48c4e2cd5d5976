/*
 * Writes the listening port as a decimal line to the --port-file path. Opening a FIFO waits for
 * its reader; a stop request ends both the open and the write loops, and WritePortFile reports
 * Stopped ahead of any failure.
 */
#include "tools/zorvel-sim/PortFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tools/zorvel-sim/Note.h"
#include "tools/zorvel-sim/StopSignal.h"

namespace zorvel {
namespace {

// Open for writing, waiting for a FIFO's reader unless a stop comes.
int OpenForWriting(const std::string& path) {
  stop::UnblockFifoOnStop(path.c_str());
  int fd = -1;
  while (!stop::Requested()) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EINTR) break;
  }
  stop::UnblockFifoOnStop(nullptr);
  return fd;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size() && !stop::Requested()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == text.size();
}

}  // namespace

PortFileOutcome WritePortFile(const std::string& path, int port) {
  int fd = OpenForWriting(path);
  // errno is saved at once so that close cannot change it; it is replaced below by a write or
  // close error.
  int error = errno;
  bool written = false;
  if (fd >= 0) {
    written = WriteAll(fd, std::to_string(port) + "\n");
    if (!written) error = errno;
    // A failed close after a full write still counts as a failure.
    if (::close(fd) != 0 && written) {
      written = false;
      error = errno;
    }
  }
  // Stopped is checked first, so a write cut short by a signal is not reported as an error.
  if (stop::Requested()) return PortFileOutcome::Stopped;
  if (written) return PortFileOutcome::Written;
  NoteError("cannot write the port to " + path, error);
  return PortFileOutcome::Failed;
}

}  // namespace zorvel
