#include "tests/e2e/LiveRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

LiveRun::LiveRun(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  FStart = Clock::now();
  if (::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    FPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FOut = out[0];
}

LiveRun::~LiveRun() {
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    Wait();
  }
  if (FOut >= 0) ::close(FOut);
}

std::string LiveRun::ReadUntil(const std::string& text, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (FGot.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{FOut, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buffer[4096];
    ssize_t n = ::read(FOut, buffer, sizeof buffer);
    if (n <= 0) break;
    FGot.append(buffer, static_cast<std::size_t>(n));
  }
  return FGot;
}

void LiveRun::Signal(int signal) {
  if (FPid > 0) ::kill(FPid, signal);
}

int LiveRun::Wait() {
  int status = 0;
  if (FPid > 0) ::waitpid(FPid, &status, 0);
  FPid = -1;
  return status;
}

}  // namespace e2e
