#include "platform/rtl/internal/NoteWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/rtl/internal/FdWrite.h"

namespace rtl::detail {
namespace {

// Pieces of at most PIPE_BUF bytes: a pipe takes each whole or not at all.
std::string_view NextPiece(std::string_view text) {
  return text.substr(0, std::min<std::size_t>(text.size(), PIPE_BUF));
}

// On a descriptor that refuses rather than waits: until the first refusal.
bool WriteUntilRefused(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), NextPiece(text).size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SendUntilRefused(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Without a description of its own: a piece only while poll says one fits.
// Another writer may fill the pipe in between; only where /proc is missing.
bool WriteWhileRoom(int fd, std::string_view text) {
  while (!text.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return false;
    ssize_t n = ::write(fd, text.data(), NextPiece(text).size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// A terminal's master side opened again is a new terminal, not this one.
bool IsTerminalMaster(int fd) {
  unsigned int number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

// A pipe, FIFO or terminal is opened once more, non-blocking: a description
// of our own, whose flags nobody else sees. What would open as another file
// is written to as it is, while there is room.
bool WriteThroughOwnDescription(int fd, const struct stat& shared, std::string_view text) {
  if (IsTerminalMaster(fd)) return WriteWhileRoom(fd, text);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return errno == ENXIO ? false : WriteWhileRoom(fd, text);  // ENXIO: no reader
  struct stat opened {};
  bool written = ::fstat(own, &opened) == 0 && SameFile(opened, shared)
                     ? WriteUntilRefused(own, text)
                     : WriteWhileRoom(fd, text);
  ::close(own);
  return written;
}

}  // namespace

bool WriteWithoutWaiting(int fd, std::string_view text) {
  IgnoreBrokenPipe();
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &st) != 0) return false;
  // A file waits for no reader; a description that is non-blocking already
  // refuses by itself.
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || (flags & O_NONBLOCK) != 0)
    return WriteUntilRefused(fd, text);
  if (S_ISSOCK(st.st_mode)) return SendUntilRefused(fd, text);
  return WriteThroughOwnDescription(fd, st, text);
}

}  // namespace rtl::detail
