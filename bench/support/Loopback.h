// A device's end of a TCP connection on 127.0.0.1, scripted step by step by
// the benchmark on its own thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bench/support/Clock.h"
#include "bench/support/Fd.h"

namespace bench {

// One accepted connection.
class Connection {
 public:
  explicit Connection(Fd fd) : fd_(std::move(fd)) {}

  bool Send(std::string_view bytes);
  // Reads until `got` holds `count` bytes; false on the deadline or a close.
  bool ReadAtLeast(std::size_t count, std::string& got, Clock::time_point deadline);
  void Close() { fd_.Reset(); }
  int Get() const { return fd_.Get(); }

 private:
  Fd fd_;
};

// A listening socket on an ephemeral port of 127.0.0.1.
class Listener {
 public:
  explicit Listener(int backlog = 4);

  int Port() const { return port_; }
  std::optional<Connection> Accept(Clock::time_point deadline);

 private:
  Fd fd_;
  int port_ = 0;
};

}  // namespace bench
