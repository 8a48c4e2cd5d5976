// However vardex is started (a standard error whose reader stopped reading, a
// file-size limit), it prints, ends and exits as it would otherwise: a note on
// standard error never makes it wait, and a write past the limit is a failed
// write like any other.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/Fd.h"
#include "tests/support/Sjis.h"
#include "tests/support/TempFolder.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::EndedWithin;
using e2e::Exchange;
using e2e::FakeDevice;
using e2e::RunOptions;
using e2e::StdoutTo;
using testing_support::TempFolder;

constexpr std::size_t kFlood = 1 << 20;

void AnswerOnce(DeviceSession& d) {
  d.Send(e2e::kGreeting);
  d.ReadCommand();
  d.Send("POR1 OK\r\n");
  d.WaitForRunEnd();
}

// An answer of `bytes` bytes, then the device closes: the run ends at once.
FakeDevice::Script FloodThenClose(std::size_t bytes) {
  return [bytes](DeviceSession& d) {
    d.Send(e2e::kGreeting);
    d.ReadCommand();
    d.Send(std::string(bytes, 'a'));
    d.Close();
  };
}

// vardex against `script`, started through `launcher` (a program and its
// words that end in running the rest: env, limit-file-size), if any.
Exchange RunLaunched(FakeDevice::Script script, std::vector<std::string> launcher,
                     const RunOptions& options) {
  FakeDevice device(std::move(script));
  launcher.insert(launcher.end(), {VARDEX_BINARY, "127.0.0.1", device.Port(), e2e::kCommand});
  const std::string program = launcher.front();
  launcher.erase(launcher.begin());
  Exchange x;
  x.run = e2e::RunProgram(program, launcher, options);
  x.device = device.Finish();
  return x;
}

class ProcessEdges : public ::testing::Test {
 protected:
  std::string Fifo(const std::string& name) {
    std::string path = folder + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  TempFolder scratch{"vardex-edges"};
  const std::string folder = scratch.Path().string();
};

// Each note vardex can write, with standard error a full pipe: the note goes
// missing, and the run is the run it would be without it.
TEST_F(ProcessEdges, AFullStandardErrorNeverHoldsTheRunBack) {
  const std::string noReader = Fifo("no-reader");
  const std::string stalled = Fifo("stalled");
  testing_support::Fd stalledReader(::open(stalled.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(stalledReader.Get(), 0);
  // A page: a short answer's trace overflows it, so the run stays short on a
  // loaded machine and under the sanitizers too.
  ASSERT_GT(::fcntl(stalledReader.Get(), F_SETPIPE_SZ, 4096), 0);
  struct Case {
    const char* note;
    std::string trace;
    StdoutTo stdoutTo;
    FakeDevice::Script script;
    std::uint64_t outBytes;
    e2e::Limit ends;
  };
  const Case cases[] = {
      {"the trace FIFO cannot be opened", noReader, StdoutTo::Pipe, AnswerOnce, 9,
       e2e::kAnswerWindow},
      // More trace than the FIFO holds: lines are dropped, and counted at the end.
      {"trace lines could not be written", stalled, StdoutTo::Pipe, FloodThenClose(kFlood / 16),
       kFlood / 16, e2e::kAtOnce},
      {"the answer's failed write is reported", "", StdoutTo::BrokenPipe, AnswerOnce, 0,
       e2e::kAnswerWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunOptions options{c.stdoutTo, {}, 8000};
    options.stderrFull = true;
    Exchange x = RunLaunched(c.script, {"/usr/bin/env", "VARDEX_TRACE=" + c.trace}, options);
    EXPECT_EQ(x.run.outBytes, c.outBytes);
    EXPECT_TRUE(EndedCleanly(x.run));
    EXPECT_TRUE(EndedWithin(x.run, c.ends));
  }
}

// Under `ulimit -f` the write that would pass the limit fails with EFBIG, as
// on a full disk: reported, and the run ends as it would have, with 0.
TEST_F(ProcessEdges, AWritePastTheFileSizeLimitIsAFailedWriteLikeAnyOther) {
  const std::string trace = folder + "/trace";
  // The traced answer is short, so that showing it whole stays quick under
  // the sanitizers too; its lines pass a 2 KiB limit all the same.
  struct Case {
    const char* name;
    std::vector<std::string> launcher;
    StdoutTo stdoutTo;
    std::size_t answer;
    std::uint64_t outBytes;
    std::string report;  // a part of what standard error gets
  };
  const Case cases[] = {
      {"the answer to a file",
       {LIMIT_FILE_SIZE_BINARY, "20000"},
       StdoutTo::File,
       kFlood,
       20000,
       testing_support::Sjis("I/O エラー 27.")},
      {"the trace",
       {LIMIT_FILE_SIZE_BINARY, "2048", "/usr/bin/env", "VARDEX_TRACE=" + trace},
       StdoutTo::Pipe,
       kFlood / 16,
       kFlood / 16,
       " trace lines could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x =
        RunLaunched(FloodThenClose(c.answer), c.launcher, RunOptions{c.stdoutTo, {}, 8000});
    EXPECT_EQ(x.run.outBytes, c.outBytes) << "the answer up to the limit, or all of it";
    EXPECT_TRUE(EndedCleanly(x.run)) << "signal " << x.run.signal;
    EXPECT_TRUE(EndedWithin(x.run, e2e::kAtOnce)) << "the device's close ends it";
    EXPECT_NE(x.run.err.find(c.report), std::string::npos) << x.run.err.substr(0, 300);
  }
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 2048);
}

}  // namespace
