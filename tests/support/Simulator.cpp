/*
 * Runs the simulator program for a test's lifetime. The constructor spawns it with --port=0 and a
 * bind address, and reads the port from the first line on its stderr. The destructor sends SIGTERM
 * and reaps it. A failure to start or to report in time leaves Port() at 0.
 */
#include "tests/support/Simulator.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace testing_support {

Simulator::Simulator(const std::string& program, const std::string& address,
                     const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program, "--port=0", "--bind=" + address};
  argv.insert(argv.end(), args.begin(), args.end());
  CapturedChild child;
  try {
    child = SpawnCaptured(argv, {Stdio::kInherit, Stdio::kInherit, Stdio::kCaptured});
  } catch (const std::runtime_error&) {
    // A program that cannot be started leaves FPid at -1, so the destructor neither signals nor
    // waits.
    return;
  }
  FPid = child.pid;
  // "zorvel-sim: listening on A:P"; later lines would go nowhere, and the
  // simulator writes no more.
  std::string line;
  if (!ReadLine(child.output.Get(), line, After(5))) return;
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
