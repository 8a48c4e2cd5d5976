/*
 * Runs a program under RSS_LAUNCHER and reads back what the launcher reports about it through a
 * pipe. The constructor prepends the launcher to argv and passes it the pipe's write end. The
 * launcher then writes one line "pid N" and later one "end ..." line. ReadLine buffers raw bytes
 * in pending_ and hands out whole lines. ProgramPid takes the first line and Finish takes the
 * next, then reaps the launcher and parses the figures. Fail and Kill, which the destructor also
 * reaches, kill the program and the launcher and reap the launcher; either way launcher_ ends at
 * -1.
 */
#include "bench/support/MeasuredRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/ReadWrite.h"

namespace bench {

using Clock = testing_support::SteadyClock;
using testing_support::Fd;
using testing_support::Stdio;

namespace {

// Retries only on EINTR; any other waitpid failure leaves status at 0.
int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// All seven fields must be present and in this order, or the line is rejected. For example,
// user_us=1500000 becomes 1.5 s and wall_ns=250000000 becomes 0.25 s.
std::optional<RunFigures> ParseEnd(const std::string& line) {
  RunFigures f;
  long long userUs = 0, systemUs = 0, wallNs = 0;
  if (std::sscanf(line.c_str(),
                  "end status=%d maxrss_kib=%ld user_us=%lld sys_us=%lld nvcsw=%ld nivcsw=%ld "
                  "wall_ns=%lld",
                  &f.status, &f.maxrssKib, &userUs, &systemUs, &f.voluntarySwitches,
                  &f.involuntarySwitches, &wallNs) != 7)
    return std::nullopt;
  f.userSeconds = static_cast<double>(userUs) / 1e6;
  f.systemSeconds = static_cast<double>(systemUs) / 1e6;
  f.wallSeconds = static_cast<double>(wallNs) / 1e9;
  return f;
}

}  // namespace

// False for a run ended by a signal, since WIFEXITED fails for it.
bool RunFigures::ExitedWith(int code) const {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

MeasuredRun::MeasuredRun(const std::vector<std::string>& argv, const Stdio& stdio,
                         const std::vector<std::string>* environment) {
  testing_support::Pipe report = testing_support::MakePipe();
  report_ = std::move(report.read);
  // The launcher comes first, so the program's own argv follows it as the launcher's arguments.
  std::vector<std::string> words{RSS_LAUNCHER};
  words.insert(words.end(), argv.begin(), argv.end());
  launcher_ = testing_support::Spawn(words, stdio, environment, report.write.Get());
}

MeasuredRun::~MeasuredRun() {
  // Finish and Kill set launcher_ to -1, so a run that was already reaped is not killed twice.
  if (launcher_ > 0) Kill();
}

// Returns a line without its newline, taking buffered lines before waiting. ReadSome failing means
// the launcher closed its end, and ended_ records that so Finish can tell this apart from the
// deadline passing.
bool MeasuredRun::ReadLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (!testing_support::WaitReadable(report_.Get(), deadline)) return false;
    if (!testing_support::ReadSome(report_.Get(), pending_)) {
      ended_ = true;
      return false;
    }
  }
}

pid_t MeasuredRun::ProgramPid(Clock::time_point deadline) {
  std::string line;
  // The first line is consumed at most once. If it does not match "pid %d", program_ stays 0.
  if (program_ == 0 && ReadLine(line, deadline)) std::sscanf(line.c_str(), "pid %d", &program_);
  return program_;
}

std::optional<RunFigures> MeasuredRun::Finish(Clock::time_point deadline) {
  std::string line;
  // The pid line has to come before the end line. A launcher that closes the pipe before either
  // one counts as "could not run it".
  if (ProgramPid(deadline) == 0 || !ReadLine(line, deadline))
    return Fail(ended_ ? "the launcher could not run it" : "did not end in time");
  // Reaping here, before parsing, means the destructor will not try to kill a launcher that has
  // already exited.
  WaitChild(launcher_);
  launcher_ = -1;
  auto figures = ParseEnd(line);
  // An unparsable end line keeps the text in problem_, but nothing is killed, since the launcher
  // has already been reaped.
  if (!figures) problem_ = "the launcher's report: " + line;
  return figures;
}

std::optional<RunFigures> MeasuredRun::Fail(const char* problem) {
  problem_ = problem;
  Kill();
  return std::nullopt;
}

void MeasuredRun::Kill() {
  // The program is signalled only once its pid is known; the launcher is always signalled.
  if (program_ > 0) ::kill(program_, SIGKILL);
  ::kill(launcher_, SIGKILL);
  WaitChild(launcher_);
  launcher_ = -1;
}

}  // namespace bench
