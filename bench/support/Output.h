// Where a measured program's standard output goes, read as a script or a
// user would read it: a pipe, a file that grows, a terminal, or nothing.
#pragma once

#include <memory>
#include <string>

#include "tests/support/Clock.h"

namespace bench {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // The descriptor the program gets as its standard output.
  virtual int ProgramFd() const = 0;
  // The program holds its copy now; the bench lets go of the writing end.
  virtual void Started() = 0;
  // Reads what has come until `count` bytes in all are there; false on the
  // deadline or at the end of the output.
  virtual bool WaitFor(std::size_t count, testing_support::SteadyClock::time_point deadline) = 0;
  // Reads the rest once the program has ended.
  virtual void Drain(testing_support::SteadyClock::time_point deadline) = 0;

  // What the reader has so far (the first 64 KiB).
  const std::string& Seen() const { return seen_; }

 protected:
  void Keep(const char* bytes, std::size_t size);

 private:
  std::string seen_;
};

std::unique_ptr<OutputSink> NullOutput();
std::unique_ptr<OutputSink> PipeOutput();
// A new file in `directory`, removed when the sink is dropped.
std::unique_ptr<OutputSink> FileOutput(const std::string& directory);
// A pseudo-terminal in raw mode, so the reader sees the bytes as written.
std::unique_ptr<OutputSink> TerminalOutput();

}  // namespace bench
