// Every block that arrived in time is printed, and every run ends at its own
// limit, whatever becomes of standard output: the real vardex binary against
// scripted devices on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::EndedWithin;
using e2e::Exchange;
using e2e::kCommand;
using e2e::kGreeting;
using e2e::Limit;
using e2e::RunOptions;
using e2e::StdoutTo;
using testing_support::FirstDifference;

// A reader that stalls (a pager, a stalled ssh) blocks vardex in the write of
// one block; a block that arrived meanwhile, before the 2 s limit, is still
// printed, although the loop sees it only after the limit fell due.
TEST(VardexRunEnds, ABlockThatArrivedWhileAWriteWasBlockedIsStillPrinted) {
  const std::string blocked(32768, 'b');  // more than the pipe holds
  for (int arrivalMs : {1000, 1800}) {
    SCOPED_TRACE("the late block arrives " + std::to_string(arrivalMs) + " ms after the first");
    RunOptions options;
    options.reader.pipeBytes = 4096;
    options.reader.stallMs = 2800;
    std::chrono::steady_clock::time_point firstAt;  // the device's; read once it ended
    auto x = e2e::RunExchange(
        [&](DeviceSession& d) {
          d.Send(kGreeting);
          d.ReadCommand();
          firstAt = std::chrono::steady_clock::now();
          d.Send("first\r\n");  // the 2 s begin
          d.Pause(300);
          d.Send(blocked);
          d.Pause(arrivalMs - 300);
          d.Send("late\r\n");
          d.WaitForRunEnd();
        },
        options);
    EXPECT_EQ(FirstDifference("first\r\n" + blocked + "late\r\n", x.run.out), "");
    EXPECT_TRUE(EndedCleanly(x.run));
    // Once the reader reads again, past the 2 s: at once, the limit having fallen due.
    auto due = std::max(firstAt + std::chrono::milliseconds(2000),
                        x.run.endedAt - x.run.elapsed + std::chrono::milliseconds(2800));
    EXPECT_TRUE(EndedWithin(x.run, due, {"once the reader took it", -250, 500}));
  }
}

// A parent may leave its end of the pipe non-blocking (O_NONBLOCK): a write
// that finds the pipe full waits for the reader as on a blocking pipe, and
// every byte arrives.
TEST(VardexRunEnds, ANonBlockingPipeWithASlowReaderGetsTheWholeAnswer) {
  const std::string answer = e2e::TextLines().Text(0, 200000);
  RunOptions options;
  options.reader.nonBlocking = true;
  options.reader.stallMs = 300;  // the pipe is full before the first read
  options.reader.bytesPerSecond = 400000;
  auto x = e2e::RunExchange(
      [&](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        d.Send(answer);
        d.Close();
      },
      options);
  EXPECT_EQ(FirstDifference(answer, x.run.out), "") << x.run.outBytes << " bytes arrived";
  EXPECT_EQ(x.run.err, "") << "no failed write";
  EXPECT_TRUE(EndedCleanly(x.run));
}

enum class Outcome { Answer, SilentDevice, RefusedPort, ConnectError, TooManyUsers };

using Clock = std::chrono::steady_clock;

struct OutcomeCase {
  const char* name;
  Outcome outcome;
  std::string text;  // what a reader gets
  int limitMs;       // when the run ends, from the moment its limit starts
  // That moment is one the device sees (its first answer block, the accept,
  // its refusal), so a slow start under load does not count; without a
  // device it is the run's start, and the start's own time is allowed for.
  bool fromStart;
};

struct OutputCase {
  const char* name;
  StdoutTo to;
  int stallMs;
};

struct TimedRun {
  e2e::RunResult run;
  Clock::time_point limitFrom;
};

Clock::time_point StartOf(const e2e::RunResult& run) { return run.endedAt - run.elapsed; }

TimedRun RunOutcome(const OutcomeCase& c, const OutputCase& o) {
  RunOptions options;
  options.stdoutTo = o.to;
  options.reader.stallMs = o.stallMs;
  Clock::time_point at{};  // the device's; read once its script has ended
  auto against = [&options](e2e::FakeDevice::Script script) {
    return e2e::RunExchange(std::move(script), options).run;
  };
  e2e::RunResult run;
  switch (c.outcome) {
    case Outcome::Answer:
      run = against([&at](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        at = Clock::now();
        d.Send("POR1 OK\r\n");
        d.WaitForRunEnd();
      });
      break;
    case Outcome::SilentDevice:
      run = against([&at](DeviceSession& d) {
        at = Clock::now();
        d.WaitForRunEnd();
      });
      break;
    case Outcome::RefusedPort: {
      std::string port = std::to_string(testing_support::UnusedLoopbackPort());
      run = e2e::RunProgram(VARDEX_BINARY, {"127.0.0.1", port, kCommand}, options);
      break;
    }
    case Outcome::ConnectError:  // connect(2) itself fails
      run = e2e::RunProgram(DENY_SOCKETS_BINARY,
                            {"--connect", VARDEX_BINARY, "127.0.0.1", "23", kCommand}, options);
      break;
    case Outcome::TooManyUsers:
      run = against([&at](DeviceSession& d) {
        at = Clock::now();
        d.Send("Too many users.\r\n");
        d.WaitForRunEnd();
      });
      break;
  }
  return {run, c.fromStart ? StartOf(run) : at};
}

// A failed write of an outcome (standard output closed, a reader gone, a full
// disk) is reported on standard error, and the run still ends as it would
// have: at its own limit, with exit code 0. A reader that stalls gets exactly
// the outcome, once, when it reads again.
TEST(VardexRunEnds, EveryOutcomeEndsAtItsLimitWhateverBecomesOfStandardOutput) {
  const std::vector<OutcomeCase> outcomes = {
      {"answer", Outcome::Answer, "POR1 OK\r\n", 2000, false},
      {"silent device", Outcome::SilentDevice, "Connect Time Out", 5000, false},
      {"refused port", Outcome::RefusedPort, "Connect Time Out", 5000, true},
      {"connect error", Outcome::ConnectError, "Connect Error\r\n", 1500, true},
      {"too many users", Outcome::TooManyUsers, "503 Too many users", 0, false},
  };
  constexpr int kStall = 3000;
  const std::vector<OutputCase> outputs = {
      {"closed", StdoutTo::Closed, 0},
      {"broken pipe", StdoutTo::BrokenPipe, 0},
      {"/dev/full", StdoutTo::Full, 0},
      {"a reader that stalls 3 s", StdoutTo::Pipe, kStall},
  };
  const std::size_t count = outcomes.size() * outputs.size();
  std::vector<TimedRun> runs(count);
  e2e::RunConcurrently(count, 10, [&](std::size_t i) {
    runs[i] = RunOutcome(outcomes[i / outputs.size()], outputs[i % outputs.size()]);
    return Exchange{};
  });
  for (std::size_t i = 0; i < count; ++i) {
    const OutcomeCase& c = outcomes[i / outputs.size()];
    const OutputCase& o = outputs[i % outputs.size()];
    SCOPED_TRACE(std::string(c.name) + ", standard output: " + o.name);
    const e2e::RunResult& run = runs[i].run;
    EXPECT_TRUE(EndedCleanly(run)) << run.err;
    // Its own limit; with a stalled reader, the later of that and the moment
    // the reader takes what was written.
    Clock::time_point due = runs[i].limitFrom + std::chrono::milliseconds(c.limitMs);
    if (o.stallMs > 0) {
      EXPECT_EQ(run.out, c.text) << "exactly the outcome, once";
      due = std::max(due, StartOf(run) + std::chrono::milliseconds(o.stallMs));
    }
    const int late = c.fromStart ? 1500 : 500;
    EXPECT_TRUE(EndedWithin(run, due, {"at its limit", -250, late}));
  }
}

}  // namespace
