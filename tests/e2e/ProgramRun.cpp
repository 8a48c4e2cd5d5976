/*
 * Starts a program as a child with its standard output routed as RunOptions asks, reads its
 * standard error and output until both end or the time limit passes, then reaps it and records
 * exit code, signal and elapsed time. RunProgram sets up the descriptors, spawns the child and
 * closes the parent's copies of the child's ends; Drain then polls a list of Source entries, each
 * paced by its own rate, stall and byte limit, and Finish kills the child if the deadline came
 * first before waiting for it. RunOnTerminal does the same through a pseudo-terminal made by
 * forkpty.
 */
#include "tests/e2e/ProgramRun.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/CapturedFd.h"
#include "tests/support/Clock.h"
#include "tests/support/Spawn.h"

namespace e2e {
namespace {

using Clock = testing_support::SteadyClock;
using testing_support::Fd;
using testing_support::MillisecondsUntil;
using testing_support::Stdio;
using Sink = std::function<void(std::string_view)>;

// The pointers point into `program` and `args`, so the array is usable only while they live; execv
// needs char pointers and a null at the end.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Keeps the first kKeptBytes of a stream and counts all of it, so a run that
// prints without end cannot take the test's memory with it.
Sink Keep(std::string& text, std::uint64_t& count) {
  return [&text, &count](std::string_view chunk) {
    count += chunk.size();
    // The room left under kKeptBytes, zero once the text is full. With 10 bytes of room and a
    // 100-byte chunk, 10 bytes are kept and the count still grows by 100.
    std::size_t room = RunResult::kKeptBytes - std::min(text.size(), RunResult::kKeptBytes);
    text.append(chunk.substr(0, room));
  };
}

Sink Ignore() {
  return [](std::string_view) {};
}

// One descriptor the parent reads to its end; closed when that end came.
struct Source {
  Fd fd;
  Sink sink;
  std::uint64_t bytesPerSecond = 0;
  // A byte count after which the source ends; 0 for never.
  std::uint64_t closeAfter = 0;
  int stallMs = 0;
  // Bytes read so far, used both for the rate and for `closeAfter`.
  std::uint64_t taken = 0;
};

// When a source may be read again: not before its stall is over, and never
// faster than its rate from the start.
Clock::time_point ReadableAt(const Source& s, Clock::time_point start) {
  Clock::time_point at = start + std::chrono::milliseconds(s.stallMs);
  if (s.bytesPerSecond == 0) return at;
  // The rate holds on average from the start: at 100 bytes a second with 250 bytes taken, the next
  // read waits until 2.5 s after the start.
  return std::max(at, start + std::chrono::microseconds(s.taken * 1000000 / s.bytesPerSecond));
}

// One read; false when the source has ended (end of file, an error such as
// EIO from a terminal whose child left, or its byte limit reached).
bool ReadOnce(Source& s) {
  char buf[16384];
  std::uint64_t want = sizeof buf;
  // Never reads past the limit: with `closeAfter` 10 and 7 taken, at most 3 bytes are asked for.
  if (s.closeAfter > 0) want = std::min(want, s.closeAfter - s.taken);
  ssize_t n = ::read(s.fd.Get(), buf, static_cast<std::size_t>(want));
  // An interrupted or would-block read keeps the source for another try; any other error ends it.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  s.sink(std::string_view(buf, static_cast<std::size_t>(n)));
  s.taken += static_cast<std::uint64_t>(n);
  // Reaching `closeAfter` ends the source; Drain then erases it, which closes the descriptor, so
  // the child's later writes find no reader.
  return s.closeAfter == 0 || s.taken < s.closeAfter;
}

// Reads the sources to their end; false when the deadline came first.
bool Drain(std::vector<Source> sources, Clock::time_point start, Clock::time_point deadline) {
  // `sources` is owned here, so erasing a source closes its descriptor at once.
  while (!sources.empty()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    Clock::time_point wake = deadline;
    std::vector<pollfd> fds;
    std::vector<std::size_t> polled;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      Clock::time_point at = ReadableAt(sources[i], start);
      // A source still paused is not polled; the wait ends at the earliest moment one of them may
      // read again, or at the deadline.
      if (at > now) {
        wake = std::min(wake, at);
        continue;
      }
      fds.push_back({sources[i].fd.Get(), POLLIN, 0});
      polled.push_back(i);
    }
    // With nothing to poll, poll serves as a sleep until `wake`. Any failure but EINTR returns
    // false, which Finish treats as a timeout.
    if (::poll(fds.data(), fds.size(), MillisecondsUntil(wake)) < 0 && errno != EINTR) return false;
    // Walks backwards so that erasing a source does not shift the indexes still to come, since
    // `polled` is in ascending order.
    for (std::size_t k = fds.size(); k-- > 0;) {
      // Any returned event, a hang-up or error included, leads to a read; that read then returns
      // an end or an error and the source is dropped.
      if (fds[k].revents == 0 || ReadOnce(sources[polled[k]])) continue;
      sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(polled[k]));
    }
  }
  return true;
}

void Finish(pid_t child, RunResult& result, bool drained, Clock::time_point start) {
  if (!drained) {
    // The child is killed but still waited for below, so the exit status reflects that SIGKILL.
    result.timedOut = true;
    ::kill(child, SIGKILL);
  }
  int status = 0;
  // Retries only when interrupted by a signal.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.endedAt = Clock::now();
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(result.endedAt - start);
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  // After a signal `exitCode` keeps its -1 and `exited` is false.
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  const StdoutTo stdoutTo = options.stdoutTo;
  const StdoutReader& reader = options.reader;
  RunResult result;
  testing_support::Pipe err = options.stderrFull ? testing_support::MakeFullPipe()
                                                 : testing_support::MakePipe(),
                        out;
  FILE* file = nullptr;
  Fd full;
  // Standard input is inherited; standard error always goes to `err`, full or not.
  Stdio stdio{Stdio::kInherit, Stdio::kInherit, err.write.Get()};
  switch (stdoutTo) {
    case StdoutTo::Pipe:
    case StdoutTo::BrokenPipe:
      out = testing_support::MakePipe();
      stdio.out = out.write.Get();
      // The read end is dropped before the spawn, so the child starts with a pipe that has no
      // reader.
      if (stdoutTo == StdoutTo::BrokenPipe) out.read = Fd();
      if (reader.pipeBytes > 0) ::fcntl(out.write.Get(), F_SETPIPE_SZ, reader.pipeBytes);
      // Only the write end's open file gets O_NONBLOCK; the parent's read end is a separate open
      // file and stays blocking.
      if (reader.nonBlocking) ::fcntl(out.write.Get(), F_SETFL, O_NONBLOCK);
      break;
    case StdoutTo::Full:
      full = Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
      stdio.out = full.Get();
      break;
    case StdoutTo::File:
      // The parent keeps the temporary file open through the run and reads it back afterwards.
      file = std::tmpfile();
      stdio.out = ::fileno(file);
      break;
    case StdoutTo::Closed:
      stdio.out = Stdio::kClosed;
      break;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto start = Clock::now();
  pid_t child = -1;
  try {
    child = testing_support::Spawn(argv, stdio);
  } catch (const std::runtime_error&) {
    // told below, as every failed start is
  }
  // The parent's copies of the write ends are closed after the spawn; while it held them, its
  // reads would never see end of file.
  err.write = Fd();
  out.write = Fd();
  full = Fd();
  // A failed spawn is reported in `err` with `exited` false and no wait.
  if (child < 0) {
    result.err = "spawn failed";
    return result;
  }
  std::vector<Source> sources;
  // A full standard error keeps its reader, which never reads, to the end;
  // the child's own end (its pidfd turns readable) stands in for its end of file.
  Fd stalledErr;
  if (options.stderrFull) {
    // Held until RunProgram returns, so the pipe keeps a reader for the whole run and the child's
    // writes find it full rather than closed.
    stalledErr = std::move(err.read);
    // The pidfd turns readable when the child ends; ReadOnce's read on it then ends this source.
    sources.push_back({Fd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))), Ignore()});
  } else {
    sources.push_back({std::move(err.read), Keep(result.err, result.errBytes)});
  }
  if (out.read.Get() >= 0) {
    Sink sink = Keep(result.out, result.outBytes);
    // With `onChunk`, bytes are counted but not kept, so `out` stays empty.
    if (reader.onChunk)
      sink = [&result, &reader](std::string_view chunk) {
        result.outBytes += chunk.size();
        reader.onChunk(chunk);
      };
    // Only standard output is paced by the reader's rate, limit and stall; standard error is
    // always read as it comes.
    sources.push_back(
        {std::move(out.read), sink, reader.bytesPerSecond, reader.closeAfter, reader.stallMs});
  }
  auto deadline = start + std::chrono::milliseconds(options.limitMs);
  // Drain ends on end of file, not on the child's exit, so anything still holding the pipes keeps
  // it reading until the deadline.
  bool drained = Drain(std::move(sources), start, deadline);
  Finish(child, result, drained, start);
  if (file) {
    // Read only after the child has been reaped, so everything it wrote is in the file.
    result.out = testing_support::FileText(::fileno(file));
    result.outBytes = result.out.size();
    std::fclose(file);
  }
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     StdoutTo stdoutTo, int limitMs) {
  return RunProgram(program, args, RunOptions{stdoutTo, {}, limitMs});
}

RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const std::string& locale, int limitMs) {
  RunResult result;
  termios raw{};
  ::cfmakeraw(&raw);
  auto argv = Argv(program, args);
  auto start = Clock::now();
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, &raw, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    ::setenv("LC_ALL", locale.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::vector<Source> sources;
  // Once the child is gone, a read on the master fails (EIO), which ends this source.
  sources.push_back({Fd(master), Keep(result.out, result.outBytes)});
  bool drained = Drain(std::move(sources), start, start + std::chrono::milliseconds(limitMs));
  Finish(child, result, drained, start);
  return result;
}

}  // namespace e2e
