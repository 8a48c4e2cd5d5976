/*
 * Spawns a program with its standard output on a pipe and the other two streams inherited, then
 * lets the test read that output while the child runs, signal it and reap it. Wait clears the pid,
 * so the destructor kills and reaps only a child not yet waited for.
 */
#include "tests/e2e/LiveRun.h"

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>

#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace e2e {

using testing_support::Stdio;

LiveRun::LiveRun(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  FStart = Clock::now();
  try {
    testing_support::CapturedChild child =
        testing_support::SpawnCaptured(argv, {Stdio::kInherit, Stdio::kCaptured, Stdio::kInherit});
    FPid = child.pid;
    FOut = std::move(child.output);
  } catch (const std::runtime_error&) {
    // A failed spawn leaves no pid, so Started() is false and Signal, Wait and the destructor do
    // nothing.
    FPid = -1;
  }
}

LiveRun::~LiveRun() {
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    Wait();
  }
}

std::string LiveRun::ReadUntil(const std::string& text, int timeoutMs) {
  testing_support::ReadUntil(FOut.Get(), text, FGot, testing_support::AfterMs(timeoutMs));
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
