// An owned file descriptor, and waiting for one with a deadline.
#pragma once

#include <cstddef>
#include <utility>

#include "bench/support/Clock.h"

namespace bench {

// Owns one descriptor and closes it when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// True when `fd` is readable (or has hung up) before `deadline`.
bool WaitReadable(int fd, Clock::time_point deadline);

// Writes all of `bytes`; false when the descriptor fails.
bool WriteAll(int fd, const char* bytes, std::size_t size);

}  // namespace bench
