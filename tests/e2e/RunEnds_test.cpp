// Every block that arrived in time is printed, and every run ends at its own
// limit, whatever becomes of standard output: the real vardex binary against
// scripted devices on 127.0.0.1.
#include <gtest/gtest.h>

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
    auto x = e2e::RunExchange(
        [&](DeviceSession& d) {
          d.Send(kGreeting);
          d.ReadCommand();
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
    EXPECT_TRUE(EndedWithin(x.run, {"once the reader took it", 2800, 3500}));
  }
}

enum class Outcome { Answer, SilentDevice, RefusedPort, ConnectError, TooManyUsers };

struct OutcomeCase {
  const char* name;
  Outcome outcome;
  std::string text;  // what a reader gets
  Limit limit;       // when the run ends, from its start
};

struct OutputCase {
  const char* name;
  StdoutTo to;
  int stallMs;
};

Exchange RunOutcome(const OutcomeCase& c, const OutputCase& o) {
  RunOptions options;
  options.stdoutTo = o.to;
  options.reader.stallMs = o.stallMs;
  switch (c.outcome) {
    case Outcome::Answer:
      return e2e::RunExchange(
          [](DeviceSession& d) {
            d.Send(kGreeting);
            d.ReadCommand();
            d.Send("POR1 OK\r\n");
            d.WaitForRunEnd();
          },
          options);
    case Outcome::SilentDevice:
      return e2e::RunExchange([](DeviceSession& d) { d.WaitForRunEnd(); }, options);
    case Outcome::RefusedPort: {
      std::string port = std::to_string(testing_support::UnusedLoopbackPort());
      return {e2e::RunProgram(VARDEX_BINARY, {"127.0.0.1", port, kCommand}, options), {}};
    }
    case Outcome::ConnectError:  // connect(2) itself fails
      return {e2e::RunProgram(DENY_SOCKETS_BINARY,
                              {"--connect", VARDEX_BINARY, "127.0.0.1", "23", kCommand}, options),
              {}};
    case Outcome::TooManyUsers:
      return e2e::RunExchange(
          [](DeviceSession& d) {
            d.Send("Too many users.\r\n");
            d.WaitForRunEnd();
          },
          options);
  }
  return {};
}

// A failed write of an outcome (standard output closed, a reader gone, a full
// disk) is reported on standard error, and the run still ends as it would
// have: at its own limit, with exit code 0. A reader that stalls gets exactly
// the outcome, once, when it reads again.
TEST(VardexRunEnds, EveryOutcomeEndsAtItsLimitWhateverBecomesOfStandardOutput) {
  const std::vector<OutcomeCase> outcomes = {
      {"answer", Outcome::Answer, "POR1 OK\r\n", {"the answer's 2 s", 1900, 2500}},
      {"silent device", Outcome::SilentDevice, "Connect Time Out", {"5 s", 4900, 5500}},
      {"refused port", Outcome::RefusedPort, "Connect Time Out", {"5 s", 4900, 5500}},
      {"connect error", Outcome::ConnectError, "Connect Error\r\n", {"0.5 s + 1 s", 1450, 2000}},
      {"too many users", Outcome::TooManyUsers, "503 Too many users", {"at once", 0, 500}},
  };
  constexpr int kStall = 3000;
  const std::vector<OutputCase> outputs = {
      {"closed", StdoutTo::Closed, 0},
      {"broken pipe", StdoutTo::BrokenPipe, 0},
      {"/dev/full", StdoutTo::Full, 0},
      {"a reader that stalls 3 s", StdoutTo::Pipe, kStall},
  };
  const std::size_t count = outcomes.size() * outputs.size();
  auto runs = e2e::RunConcurrently(count, count, [&](std::size_t i) {
    return RunOutcome(outcomes[i / outputs.size()], outputs[i % outputs.size()]);
  });
  for (std::size_t i = 0; i < count; ++i) {
    const OutcomeCase& c = outcomes[i / outputs.size()];
    const OutputCase& o = outputs[i % outputs.size()];
    SCOPED_TRACE(std::string(c.name) + ", standard output: " + o.name);
    const e2e::RunResult& run = runs[i].run;
    EXPECT_TRUE(EndedCleanly(run)) << run.err;
    if (o.stallMs == 0) {
      EXPECT_TRUE(EndedWithin(run, c.limit));
      continue;
    }
    EXPECT_EQ(run.out, c.text) << "exactly the outcome, once";
    Limit afterStall{"when the stalled reader took it", std::max(c.limit.fromMs, kStall),
                     std::max(c.limit.toMs, kStall + 500)};
    EXPECT_TRUE(EndedWithin(run, afterStall));
  }
}

}  // namespace
