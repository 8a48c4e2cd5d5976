#include "tests/support/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testing_support {
namespace {

// Reads the simulator's first line ("zorvel-sim: listening on A:P"), waiting
// at most `timeoutMs`; empty when it did not come.
std::string FirstLine(int fd, int timeoutMs) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    char c;
    if (::read(fd, &c, 1) != 1) return {};
    line += c;
  }
  return line;
}

}  // namespace

Simulator::Simulator(const std::string& program, const std::string& address,
                     const std::vector<std::string>& args) {
  std::vector<std::string> words = {program, "--port=0", "--bind=" + address};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  int spawned = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    FPid = -1;
    ::close(err[0]);
    return;
  }
  std::string line = FirstLine(err[0], 5000);
  ::close(err[0]);  // later lines would go nowhere; the simulator writes no more
  auto colon = line.rfind(':');
  if (line.find("listening on") != std::string::npos && colon != std::string::npos)
    FPort = std::atoi(line.c_str() + colon + 1);
}

Simulator::~Simulator() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  int status = 0;
  ::waitpid(FPid, &status, 0);
}

}  // namespace testing_support
