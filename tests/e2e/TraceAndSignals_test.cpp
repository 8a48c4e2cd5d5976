// The wire trace of a whole run, the answer as a reader sees it during the
// run, and a run ended by a signal, against the simulator on 127.0.0.1.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/LiveRun.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/Simulator.h"
#include "tests/support/TempFolder.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::Simulator;
using testing_support::TempFolder;

const std::string kPassword = "pa$w0rd-S3cr3t";
const std::string kCommand = "*" + kPassword + "#POR1";

class TracedRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(device.Port(), 0); }
  e2e::RunResult RunWith(const std::string& environment) {
    return e2e::RunProgram("/usr/bin/env", {environment, VARDEX_BINARY, "127.0.0.1",
                                            std::to_string(device.Port()), kCommand});
  }

  // Echoes the command, as a terminal would: the password comes back too.
  // Room for every run, so a run never meets the refusal while the device
  // has yet to notice that the run before it has gone.
  Simulator device{
      ZORVEL_SIM_BINARY, "127.0.0.1", {"--password=" + kPassword, "--echo", "--max-users=8"}};
  TempFolder scratch{"vardex-trace"};
  const std::string folder = scratch.Path().string();
};

TEST_F(TracedRun, HoldsEachEventInOrderAndNeverThePassword) {
  e2e::RunResult r = RunWith("VARDEX_TRACE=" + folder + "/trace");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::string trace = ReadWholeFile(folder + "/trace");
  const std::vector<std::string> events = {
      " start \"" VARDEX_BINARY "\" \"127.0.0.1\" \"" + std::to_string(device.Port()) +
          "\" \"*****#POR1\"\n",
      " connect to 127.0.0.1 port " + std::to_string(device.Port()) + "\n",
      " connect outcome socket ",
      " recv 22 bytes: 5A 4F 52 56 45 4C",
      " prompt found\n",
      " send (masked): 2A 2A 2A 2A 2A 23 50 4F 52 31 0D \"*****#POR1\\r\"\n",
      " recv ",
      "POR1 OK",
      " time limit: end of the answer\n",
      " end, exit code 0 (answer)\n",
  };
  std::size_t at = 0;
  for (const std::string& event : events) {
    std::size_t found = trace.find(event, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << event << "\n" << trace;
    at = found + event.size();
  }
  if (auto form = testing_support::FindSecret(testing_support::Lines(trace), kPassword))
    ADD_FAILURE() << "the password as " << *form << "\n" << trace;
}

TEST_F(TracedRun, AnUnwritableOrEmptyTraceLeavesTheRunAsItIs) {
  e2e::RunResult plain = RunWith("VARDEX_UNRELATED=1");
  e2e::RunResult empty = RunWith("VARDEX_TRACE=");
  e2e::RunResult unwritable = RunWith("VARDEX_TRACE=" + folder + "/no/such/folder/trace");
  EXPECT_EQ(plain.out, "*" + kPassword + "#POR1\r\nPOR1 OK\r\n>");
  for (const e2e::RunResult* r : {&empty, &unwritable}) {
    EXPECT_EQ(r->out, plain.out);
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_GE(r->elapsed.count(), 1900);
    EXPECT_LT(r->elapsed.count(), 4000);
  }
  EXPECT_EQ(empty.err, "") << "an empty name is no trace";
  EXPECT_EQ(unwritable.err.rfind("vardex: trace file " + folder + "/no/such/folder/trace", 0), 0u)
      << unwritable.err;
  EXPECT_EQ(std::count(unwritable.err.begin(), unwritable.err.end(), '\n'), 1) << "one line";
}

// A script that reads the answer as it comes has it at once, not when the
// run ends 2 s later.
TEST(VardexLiveOutput, AShortAnswerReachesAPipeReaderBeforeTheRunEnds) {
  Simulator device(ZORVEL_SIM_BINARY, "127.0.0.1");
  ASSERT_NE(device.Port(), 0);
  e2e::LiveRun run(VARDEX_BINARY, {"127.0.0.1", std::to_string(device.Port()), "*password#POR1"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.ReadUntil("POR1 OK\r\n>", 3000), "POR1 OK\r\n>");
  auto arrived = e2e::LiveRun::Clock::now() - run.StartedAt();
  int status = run.Wait();
  auto ended = e2e::LiveRun::Clock::now() - run.StartedAt();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(arrived, std::chrono::milliseconds(1000)) << "the answer waited for the end";
  EXPECT_GE(ended, std::chrono::milliseconds(1900));
}

// A script that gives up on a run (Ctrl-C, a time-out of its own) still has
// the answer that came, and sees the run ended by its signal.
TEST(VardexSignal, ASignalInTheAnswerWindowKeepsTheAnswerAndEndsTheRunByThatSignal) {
  // One session per signal: a run never meets the refusal of the run before.
  Simulator device(ZORVEL_SIM_BINARY, "127.0.0.1", {"--max-users=8"});
  ASSERT_NE(device.Port(), 0);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::testing::Message() << "signal " << signal);
    e2e::LiveRun run(VARDEX_BINARY, {"127.0.0.1", std::to_string(device.Port()), "*password#POR1"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.ReadUntil("POR1 OK\r\n>", 3000), "POR1 OK\r\n>");
    run.Signal(signal);  // well inside the 2 s window
    int status = run.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

}  // namespace
