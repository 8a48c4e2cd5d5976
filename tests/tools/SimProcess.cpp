/*
 * Drives the simulator as a child in gtest tests. Start spawns it, optionally behind a shell
 * command, captures its stderr and reads the port it reports. Stop signals it and times its exit
 * through a pidfd. Sim's destructor kills and reaps whatever is still running. Greeted and
 * SeesClose check what a client sees from the server.
 */
#include "tests/tools/SimProcess.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace testing_support {

Sim::~Sim() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int Sim::Stop(int limitMs, double* seconds, int signal) {
  // A pidfd becomes readable when the process exits, so WaitReadable can bound the wait without
  // reaping it; waitpid runs only once the exit is known.
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));  // readable once it ends
  const auto start = SteadyClock::now();
  ::kill(pid, signal);
  if (!WaitReadable(exited.Get(), start + std::chrono::milliseconds(limitMs))) return -1;
  if (seconds) *seconds = Seconds(SteadyClock::now() - start);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Start(Sim& sim, const std::vector<std::string>& args, const std::string& shell,
           bool waitListening) {
  std::vector<std::string> argv;
  // The shell runs its command and then execs the simulator, with $0 and $@ taken from the words
  // appended below. The spawned pid therefore ends up as the simulator's own.
  if (!shell.empty()) argv = {"/bin/sh", "-c", shell + " && exec \"$0\" \"$@\""};
  argv.push_back(ZORVEL_SIM_BINARY);
  argv.push_back("--port=0");
  argv.insert(argv.end(), args.begin(), args.end());
  CapturedChild child = SpawnCaptured(argv, {Stdio::kNull, Stdio::kNull, Stdio::kCaptured});
  sim.pid = child.pid;
  sim.errors = std::move(child.output);
  if (!waitListening) return;
  std::string line;
  ASSERT_TRUE(ReadLine(sim.errors.Get(), line, After(5))) << "it never said it listens";
  auto colon = line.rfind(':');
  ASSERT_NE(line.find("listening on"), std::string::npos) << line;
  sim.port = std::atoi(line.c_str() + colon + 1);
}

Fd Greeted(int port, int timeoutMs) {
  Fd c = ConnectLoopback(port);
  std::string got;
  EXPECT_TRUE(ReadUntil(c.Get(), kPrompt, got, AfterMs(timeoutMs))) << got;
  return c;
}

bool SeesClose(int fd, SteadyClock::time_point deadline) {
  while (WaitReadable(fd, deadline)) {
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

}  // namespace testing_support
