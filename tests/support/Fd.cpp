#include "tests/support/Fd.h"

#include <fcntl.h>
#include <unistd.h>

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
  const int flags = ::fcntl(pipe.write.Get(), F_GETFL);
  ::fcntl(pipe.write.Get(), F_SETFL, flags | O_NONBLOCK);
  const char page[4096] = {};
  while (::write(pipe.write.Get(), page, sizeof page) > 0) {
  }
  ::fcntl(pipe.write.Get(), F_SETFL, flags);
  return pipe;
}

}  // namespace testing_support
