/*
 * Runs one simulator child with standard input and output on the null device and standard error
 * captured, learns its port from the first line it writes there, and stops it with SIGTERM. Stop
 * reaps the child and sets the pid to -1, so a second Stop or the destructor does nothing.
 */
#include "bench/crowd/Simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/Clock.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace crowd {
namespace {

// Non-blocking, so the loop ends at the first empty read instead of waiting; holding 4096 bytes or
// more also ends it.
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
  using testing_support::Stdio;
  std::vector<std::string> argv{path, "--port=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  testing_support::CapturedChild child =
      testing_support::SpawnCaptured(argv, {Stdio::kNull, Stdio::kNull, Stdio::kCaptured});
  pid_ = child.pid;
  errors_ = std::move(child.output);

  // "zorvel-sim: listening on 127.0.0.1:PORT"; what it says later is read at its end.
  std::string line;
  testing_support::ReadLine(errors_.Get(), line, testing_support::After(10), 512);
  const std::size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    std::string said;
    // The destructor does not run when the constructor throws, so the child is stopped here.
    Stop(said);
    throw std::runtime_error("zorvel-sim did not start: " + line);
  }
  // The port follows the last colon: "...127.0.0.1:40123" gives 40123.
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
