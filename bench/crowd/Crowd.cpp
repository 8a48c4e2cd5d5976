/*
 * Starts a crowd of runs so that they begin together, then collects how each ended. Each child is
 * forked with its command line already built, joins one process group led by the first child, and
 * blocks reading a shared release pipe. When the parent has forked them all and closes its write
 * end, every read sees end of file and all of them exec at once. The parent reaps the group with
 * wait4, sleeping on SIGCHLD through sigtimedwait, kills the group at the deadline, and reads each
 * run's output only after all are reaped.
 */
#include "bench/crowd/Crowd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"

extern char** environ;

namespace crowd {
namespace {

using Clock = testing_support::SteadyClock;

// SIGCHLD blocked while the crowd runs, so that sigtimedwait can wait for
// the next end; the old mask comes back when done.
class ChildSignalBlock {
 public:
  ChildSignalBlock() {
    sigemptyset(&child_);
    sigaddset(&child_, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_, &old_);
  }
  ~ChildSignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  const sigset_t& Child() const { return child_; }
  const sigset_t& Old() const { return old_; }

 private:
  sigset_t child_;
  sigset_t old_;
};

// What a forked child needs, prepared before the fork: after it, the child
// makes only system calls.
struct Start {
  std::vector<std::string> words;
  std::vector<char*> argv;
  int releaseRead, releaseWrite, output, null;
  pid_t group;  // the crowd's process group, 0 for the first child
  const sigset_t* mask;
};

[[noreturn]] void BecomeRun(const Start& s) {
  ::close(s.releaseWrite);
  ::setpgid(0, s.group);
  char byte;
  while (::read(s.releaseRead, &byte, 1) < 0 && errno == EINTR) {
  }
  ::dup2(s.null, 0);
  ::dup2(s.output, 1);
  ::dup2(s.null, 2);
  ::sigprocmask(SIG_SETMASK, s.mask, nullptr);
  ::execve(s.argv[0], s.argv.data(), environ);
  ::_exit(127);
}

struct Waiting {
  pid_t pid;
  testing_support::Fd output;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // Whole reads are kept while fewer than 4096 bytes are held; the rest is read and dropped
    // until end of file.
    if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Reaps every run of the group; kills what is left at the deadline.
void Reap(pid_t group, std::unordered_map<pid_t, RunResult*>& running, const sigset_t& child,
          Clock::time_point released, Clock::time_point deadline) {
  bool killed = false;
  while (!running.empty()) {
    int status = 0;
    rusage usage{};
    // A negative pid reaps any member of the group; WNOHANG gives 0 while none has ended, which
    // falls through to the timed wait.
    const pid_t pid = ::wait4(-group, &status, WNOHANG, &usage);
    if (pid > 0) {
      RunResult* run = running.at(pid);
      run->status = status;
      run->usage = usage;
      run->killed = killed;
      run->endSeconds = testing_support::Seconds(Clock::now() - released);
      running.erase(pid);
      continue;
    }
    if (pid < 0 && errno != EINTR) break;
    // Until the kill the wait runs to the deadline, after it a second at a time; SIGCHLD signals
    // merge, so each wake-up goes back to wait4 to reap ends one by one.
    const int left = killed ? 1000 : testing_support::MillisecondsUntil(deadline);
    const timespec wait{left / 1000, (left % 1000) * 1000000L};
    // EAGAIN means the deadline passed with no end: the group gets SIGKILL once, and each run
    // reaped from then on is marked killed.
    if (::sigtimedwait(&child, nullptr, &wait) < 0 && errno == EAGAIN && !killed) {
      ::kill(-group, SIGKILL);
      killed = true;
    }
  }
}

}  // namespace

CrowdResult RunCrowd(const std::string& vardex, int port, int count, std::string (*commandFor)(int),
                     double deadlineSeconds) {
  CrowdResult result;
  result.runs.resize(static_cast<std::size_t>(count));
  auto [releaseRead, releaseWrite] = testing_support::MakePipe();
  testing_support::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // Blocked before the first fork, so a child's end stays pending until sigtimedwait takes it.
  ChildSignalBlock block;

  std::vector<Waiting> waiting;
  pid_t group = 0;
  for (int i = 0; i < count; ++i) {
    RunResult& run = result.runs[static_cast<std::size_t>(i)];
    run.command = commandFor(i);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
      result.problem = std::string("pipe: ") + std::strerror(errno);
      break;
    }
    testing_support::Fd reader(output[0]), writer(output[1]);
    Start s{{vardex, "127.0.0.1", std::to_string(port), run.command},
            {},
            releaseRead.Get(),
            releaseWrite.Get(),
            writer.Get(),
            null.Get(),
            group,
            &block.Old()};
    for (std::string& w : s.words) s.argv.push_back(w.data());
    s.argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) BecomeRun(s);
    if (pid < 0) {
      result.problem = std::string("fork: ") + std::strerror(errno);
      break;
    }
    ::setpgid(pid, group);  // also here, so that it holds before the release
    if (group == 0) group = pid;
    waiting.push_back({pid, std::move(reader)});
  }

  const auto released = Clock::now();
  releaseWrite.Reset();
  std::unordered_map<pid_t, RunResult*> running;
  // Each started child appended one waiting entry in order, so the indexes match; runs after a
  // failed start are left out and keep status -1.
  for (std::size_t i = 0; i < waiting.size(); ++i) running[waiting[i].pid] = &result.runs[i];
  Reap(group, running, block.Child(), released, testing_support::After(deadlineSeconds));
  result.wallSeconds = testing_support::Seconds(Clock::now() - released);
  for (std::size_t i = 0; i < waiting.size(); ++i)
    result.runs[i].output = ReadAll(waiting[i].output.Get());
  return result;
}

}  // namespace crowd
