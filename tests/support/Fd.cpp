/*
 * Fills and owns descriptors for tests. Fd closes what it holds when reset. MakePipe hands both
 * ends of a close-on-exec pipe to Fd owners. MakeFullPipe passes the write end through
 * FillUntilRefused before returning it.
 */
#include "tests/support/Fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

namespace testing_support {

void Fd::Reset(int fd) {
  if (FFd >= 0) ::close(FFd);
  FFd = fd;
}

Pipe MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  return {Fd(ends[0]), Fd(ends[1])};
}

Pipe MakeFullPipe() {
  Pipe pipe = MakePipe();
  FillUntilRefused(pipe.write.Get());
  return pipe;
}

void FillUntilRefused(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // Halving from 4096 down to 1 makes the last pass try single bytes, so the descriptor ends with
  // no room for even one more byte.
  const char page[4096] = {};
  // Whole pages while they go, then smaller pieces for what room is left.
  for (std::size_t piece = sizeof page; piece > 0; piece /= 2)
    while (::write(fd, page, piece) > 0) {
    }
  ::fcntl(fd, F_SETFL, flags);
}

}  // namespace testing_support
