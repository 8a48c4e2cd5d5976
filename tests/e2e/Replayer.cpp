/*
 * Runs the simulator in replay mode on port 0 and reads its standard error line by line until a
 * "listening on" line gives the port. Stop sends SIGTERM, reaps the process and drains the rest of
 * standard error. StampOf reads an event's leading number from a trace's text.
 */
#include "tests/e2e/Replayer.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace e2e {

using testing_support::After;

Replayer::Replayer(const std::string& trace, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZORVEL_SIM_BINARY, "--port=0", "--replay=" + trace};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::Stdio stdio;
  stdio.err = testing_support::Stdio::kCaptured;
  testing_support::CapturedChild child = testing_support::SpawnCaptured(argv, stdio);
  FPid = child.pid;
  FErr = std::move(child.output);
  // Each line has its own deadline. If reading ends before a "listening on" line, the constructor
  // returns with FPort still 0.
  for (std::string line; testing_support::ReadLine(FErr.Get(), line, After(10)); line.clear()) {
    FSaid += line + '\n';
    auto colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos) {
      FPort = std::atoi(line.c_str() + colon + 1);
      return;
    }
  }
}

Replayer::~Replayer() {
  if (FPid > 0) Stop();
}

std::string Replayer::Stop() {
  if (FPid <= 0) return FSaid;
  ::kill(FPid, SIGTERM);
  int status = 0;
  ::waitpid(FPid, &status, 0);
  // Marking it ended makes the destructor and any later Stop return without signalling, giving
  // only FSaid.
  FPid = -1;
  // It has ended: its standard error ends too.
  std::string rest;
  // Drains until nothing arrives within the deadline or a read fails.
  while (testing_support::WaitReadable(FErr.Get(), After(5)) &&
         testing_support::ReadSome(FErr.Get(), rest)) {
  }
  return FSaid + rest;
}

long long StampOf(const std::string& trace, const std::string& event) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    auto blank = line.find(' ');
    // Matches when the text after the first space begins with `event`: "1520 connect" for
    // "connect" gives 1520.
    if (blank != std::string::npos && line.compare(blank + 1, event.size(), event) == 0)
      return std::atoll(line.c_str());
  }
  return -1;
}

}  // namespace e2e
