// An owned file descriptor.
#pragma once

#include <utility>

namespace testing_support {

// Owns one descriptor and closes it when dropped or replaced.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : FFd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : FFd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int fd = -1);

 private:
  int FFd = -1;
};

// Both ends of a pipe, close-on-exec; throws std::runtime_error when the
// system has none to give.
struct Pipe {
  Fd read;
  Fd write;
};
Pipe MakePipe();
// A pipe whose reader has stopped reading: full to the brim, so a blocking
// write to it waits until the read end is read or closed. Its write end is
// blocking, as a shell's `2>` into a pipe gives it.
Pipe MakeFullPipe();

// Writes to `fd` (a pipe, FIFO, socket or terminal whose reader is there but
// reads nothing) until it refuses even one byte more; its flags are left as
// they were.
void FillUntilRefused(int fd);

}  // namespace testing_support
