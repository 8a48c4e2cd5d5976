// Runs a program as a child process and collects its standard output and
// error as bytes, its exit status and how long it ran.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class StdoutTo {
  Pipe,        // captured
  File,        // a temporary file, read back after the run
  Closed,      // descriptor 1 not open
  BrokenPipe,  // a pipe whose reader is already gone
  Full,        // /dev/full: every write fails with ENOSPC
};

// How standard output is taken when it is a pipe.
struct StdoutReader {
  // Gets each chunk as it is read; `out` then stays empty. For floods, which
  // are checked as they go instead of kept.
  std::function<void(std::string_view chunk)> onChunk;
  // Reads at most this many bytes a second, as a slow consumer does; 0 for
  // as fast as they come.
  std::uint64_t bytesPerSecond = 0;
  // Closes the pipe after this many bytes, as `| head -c N` does; 0 for never.
  std::uint64_t closeAfter = 0;
  // Reads nothing for this long after the start, as a pager or a stalled
  // ssh does; the program's writes block once the pipe is full.
  int stallMs = 0;
  // The pipe's capacity (rounded up to a page by the system); 0 for the default.
  int pipeBytes = 0;
  // The program's end of the pipe is non-blocking (O_NONBLOCK), as a parent
  // that made its own end so may leave it.
  bool nonBlocking = false;
};

struct RunResult {
  // Standard output and error; each keeps at most its first kKeptBytes,
  // while the counts give everything that came.
  std::string out;
  std::string err;
  std::uint64_t outBytes = 0;
  std::uint64_t errBytes = 0;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
  std::chrono::milliseconds elapsed{0};
  // When its end was seen, to measure from a moment the test chose.
  std::chrono::steady_clock::time_point endedAt{};

  static constexpr std::size_t kKeptBytes = 8 << 20;
};

struct RunOptions {
  StdoutTo stdoutTo = StdoutTo::Pipe;
  StdoutReader reader;  // for StdoutTo::Pipe
  int limitMs = 15000;  // then killed, which the result reports as timedOut
  // Standard error a full pipe that is never read, as a log reader that
  // stopped leaves it; `err` then stays empty.
  bool stderrFull = false;
};

// Runs `program` with `args` (argv[0] is the program path).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     StdoutTo stdoutTo = StdoutTo::Pipe, int limitMs = 15000);

// Runs it on a pseudo-terminal in raw mode with LC_ALL set to `locale`;
// `out` is what the terminal received (its standard output and error).
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const std::string& locale, int limitMs = 15000);

}  // namespace e2e
