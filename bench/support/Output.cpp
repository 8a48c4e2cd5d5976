/*
 * Gives a measured program a standard output descriptor and reads back what it writes, keeping the
 * first kKeptBytes in Seen(). The call order is: ProgramFd for the spawn, Started once the program
 * holds its copy, WaitFor while it runs, then Drain after it ends. The pipe and terminal sinks
 * share StreamSink, which reads through ReadStream until end of stream. FileSink rereads a growing
 * file whenever inotify reports a change. NullSink sends output to /dev/null and never sees any of
 * it.
 */
#include "bench/support/Output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/support/Fd.h"
#include "tests/support/ReadWrite.h"

namespace bench {
namespace {

using Clock = testing_support::SteadyClock;
using testing_support::Fd;
using testing_support::WaitReadable;

// 64 << 10 is 65536 bytes, which is 64 KiB.
constexpr std::size_t kKeptBytes = 64 << 10;

// Reads what `fd` has until `count` bytes are seen, the end (0 or an error
// such as a terminal's EIO) or the deadline.
template <typename Sink>
bool ReadStream(Sink& sink, int fd, std::size_t count, Clock::time_point deadline) {
  // Seen() stops growing at kKeptBytes, so any count above that can only end at end of stream or
  // the deadline. Drain relies on this by passing the largest size_t.
  while (sink.Seen().size() < count) {
    if (!WaitReadable(fd, deadline)) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read of 0 means end of stream. A terminal whose slave side has closed reports EIO instead,
    // and both cases end the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sink.Add(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

class NullSink : public OutputSink {
 public:
  // WaitFor here is always false and Seen() stays empty.
  NullSink() : null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  int ProgramFd() const override { return null_.Get(); }
  void Started() override {}
  bool WaitFor(std::size_t, Clock::time_point) override { return false; }
  void Drain(Clock::time_point) override {}

 private:
  Fd null_;
};

// Stream-like sinks: a pipe and a terminal are read the same way.
class StreamSink : public OutputSink {
 public:
  void Add(const char* bytes, std::size_t size) { Keep(bytes, size); }
  bool WaitFor(std::size_t count, Clock::time_point deadline) override {
    return ReadStream(*this, reader_.Get(), count, deadline);
  }
  void Drain(Clock::time_point deadline) override {
    ReadStream(*this, reader_.Get(), static_cast<std::size_t>(-1), deadline);
  }
  int ProgramFd() const override { return writer_.Get(); }
  // Dropping the bench's copy of the writing end lets end of stream show up once the program's
  // copies close; while the bench holds it, no end would come.
  void Started() override { writer_.Reset(); }

 protected:
  Fd reader_;
  Fd writer_;
};

class PipeSink : public StreamSink {
 public:
  PipeSink() {
    testing_support::Pipe pipe = testing_support::MakePipe();
    reader_ = std::move(pipe.read);
    writer_ = std::move(pipe.write);
  }
};

class TerminalSink : public StreamSink {
 public:
  TerminalSink() {
    // The master side goes in reader_. O_NOCTTY keeps it from becoming this process's controlling
    // terminal.
    reader_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128];
    if (!reader_ || ::grantpt(reader_.Get()) != 0 || ::unlockpt(reader_.Get()) != 0 ||
        ::ptsname_r(reader_.Get(), name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal");
    // The slave side becomes the program's output, as writer_.
    writer_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (!writer_ || ::tcgetattr(writer_.Get(), &mode) != 0)
      throw std::runtime_error("cannot open the pseudo-terminal");
    ::cfmakeraw(&mode);
    ::tcsetattr(writer_.Get(), TCSANOW, &mode);
  }
};

// A regular file, watched with inotify: the reader wakes when it grows.
class FileSink : public OutputSink {
 public:
  explicit FileSink(const std::string& directory) {
    std::string name = directory + "/out-XXXXXX";
    // mkostemp replaces the XXXXXX in name in place, so path_ is copied only afterwards.
    writer_.Reset(::mkostemp(name.data(), O_CLOEXEC));
    path_ = name;
    // A separate read descriptor has its own offset, so reading never moves the program's write
    // position.
    reader_.Reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    // IN_NONBLOCK lets the event-draining loop in WaitFor stop as soon as no events are pending.
    watch_.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!writer_ || !reader_ || !watch_ ||
        ::inotify_add_watch(watch_.Get(), path_.c_str(), IN_MODIFY) < 0)
      throw std::runtime_error("cannot watch " + path_);
  }
  ~FileSink() override { ::unlink(path_.c_str()); }

  int ProgramFd() const override { return writer_.Get(); }
  void Started() override { writer_.Reset(); }

  bool WaitFor(std::size_t count, Clock::time_point deadline) override {
    for (;;) {
      // The file is read before any waiting, because bytes written before the watch fired would
      // otherwise wait for a later change.
      ReadGrown();
      if (Seen().size() >= count) return true;
      if (!WaitReadable(watch_.Get(), deadline)) return false;
      char events[4096];
      // Events only serve to wake the reader; they are discarded until the non-blocking read
      // returns -1.
      while (::read(watch_.Get(), events, sizeof events) > 0) {
      }
    }
  }
  // A regular file has nothing to wait for once the program has ended, so the deadline goes
  // unused.
  void Drain(Clock::time_point) override { ReadGrown(); }

 private:
  // Reads up to the file's current end, where read returns 0. reader_ keeps its offset, so the
  // next call continues from there.
  void ReadGrown() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader_.Get(), buffer, sizeof buffer)) > 0)
      Keep(buffer, static_cast<std::size_t>(n));
  }

  std::string path_;
  Fd writer_;
  Fd reader_;
  Fd watch_;
};

}  // namespace

void OutputSink::Keep(const char* bytes, std::size_t size) {
  // Truncates at kKeptBytes. For example, with 65000 bytes kept, an added 4096 stores only 536.
  if (seen_.size() < kKeptBytes) seen_.append(bytes, std::min(size, kKeptBytes - seen_.size()));
}

std::unique_ptr<OutputSink> NullOutput() { return std::make_unique<NullSink>(); }
std::unique_ptr<OutputSink> PipeOutput() { return std::make_unique<PipeSink>(); }
std::unique_ptr<OutputSink> FileOutput(const std::string& directory) {
  return std::make_unique<FileSink>(directory);
}
std::unique_ptr<OutputSink> TerminalOutput() { return std::make_unique<TerminalSink>(); }

}  // namespace bench
