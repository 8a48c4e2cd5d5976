#include "bench/crowd/Simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "bench/support/Clock.h"
#include "bench/support/Spawn.h"

namespace crowd {
namespace {

// Reads `fd` until a line end, the end of the stream or the deadline.
std::string FirstLine(int fd, bench::Clock::time_point deadline) {
  std::string line;
  char c;
  while (line.size() < 512 && bench::WaitReadable(fd, deadline) && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

std::string ReadWhatIsThere(int fd) {
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[1024];
  ssize_t n;
  while (text.size() < 4096 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

Simulator::Simulator(const std::string& path, const std::vector<std::string>& options) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  errors_.Reset(ends[0]);
  bench::Fd writer(ends[1]);
  std::vector<std::string> argv{path, "--port=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  pid_ = bench::Spawn(argv, {-1, -1, writer.Get()});
  writer.Reset();

  // "zorvel-sim: listening on 127.0.0.1:PORT"
  const std::string line = FirstLine(errors_.Get(), bench::After(10));
  const std::size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    std::string said;
    Stop(said);
    throw std::runtime_error("zorvel-sim did not start: " + line);
  }
  port_ = std::atoi(line.c_str() + colon + 1);
}

Simulator::~Simulator() {
  std::string said;
  if (pid_ > 0) Stop(said);
}

rusage Simulator::Stop(std::string& said) {
  rusage usage{};
  if (pid_ <= 0) return usage;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  said = ReadWhatIsThere(errors_.Get());
  return usage;
}

}  // namespace crowd
