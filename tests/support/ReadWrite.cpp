/*
 * Reads and writes a descriptor within a deadline. WaitReadable polls, and ReadSome takes one
 * read. ReadAtLeast, ReadUntil and ReadLine alternate waiting and reading until their condition
 * holds. Writers loop over partial writes and retry EINTR. In ReadAtLeast, ReadUntil and ReadSome,
 * a zero read or an error ends with false and leaves what already arrived in `got`.
 */
#include "tests/support/ReadWrite.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

bool ReadSome(int fd, std::string& got) {
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

bool WaitReadable(int fd, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout is derived from the deadline on each pass, so a retry after EINTR does not
    // restart the whole wait. POLLIN also reports hang-up, which the following read sees as end of
    // stream.
    const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TrySendAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE failure and a false return, instead
    // of a SIGPIPE that would end the test.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SendAll(int fd, std::string_view bytes) {
  if (!TrySendAll(fd, bytes)) throw std::runtime_error("loopback send");
}

bool ReadAtLeast(int fd, std::size_t count, std::string& got, SteadyClock::time_point deadline) {
  while (got.size() < count)
    if (!WaitReadable(fd, deadline) || !ReadSome(fd, got)) return false;
  return true;
}

std::string ReadFor(int fd, std::size_t count, int timeoutMs) {
  std::string got;
  ReadAtLeast(fd, count, got, AfterMs(timeoutMs));
  return got;
}

bool ReadUntil(int fd, std::string_view text, std::string& got, SteadyClock::time_point deadline) {
  while (got.find(text) == std::string::npos)
    if (!WaitReadable(fd, deadline) || !ReadSome(fd, got)) return false;
  return true;
}

bool ReadLine(int fd, std::string& line, SteadyClock::time_point deadline, std::size_t limit) {
  char c;
  // Reading one byte per call leaves anything after the LF in the descriptor for the next reader.
  // Once `limit` bytes are held, the loop stops and returns false with the cut line kept.
  while (line.size() < limit && WaitReadable(fd, deadline) && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace testing_support
