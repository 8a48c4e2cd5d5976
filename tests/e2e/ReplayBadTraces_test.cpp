// zorvel-sim --replay on what it cannot play: one message that names the
// file (and the line), exit 2; and a command other than the recorded one,
// said while the replay goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/e2e/Replayer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Simulator.h"
#include "tests/support/TempFolder.h"

namespace {

using testing_support::ReadWholeFile;

// bash receives the trace path as $0 and vardex with its words as "$@", so the path is never
// parsed as script text; exec env replaces the shell, leaving vardex as the child that is waited
// for.
e2e::RunResult VardexTraced(const std::string& trace, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"-c", "exec env \"VARDEX_TRACE=$0\" \"$@\"", trace, VARDEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::RunProgram("/bin/bash", argv, e2e::RunOptions{e2e::StdoutTo::Pipe, {}, 15000});
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream truncates the file and closes it at the end of the statement, so the
  // bytes are on disk before any run reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ReplayBadTraces, EachGetsOneMessageNamingItAndExitCode2) {
  testing_support::TempFolder scratch("vardex-replay-bad");
  auto path = [&](const char* name) { return (scratch.Path() / name).string(); };

  // A run with no words: its trace holds only the usage outcome.
  VardexTraced(path("usage"), {});
  {
    // A port nobody listens on any more: the connect is refused.
    int port = testing_support::LoopbackListener().Port();
    VardexTraced(path("refused"), {"127.0.0.1", std::to_string(port), "*pw#STS"});
  }
  {
    // The simulator runs only to leave a trace of its own kind at "sim"; it stops when the scope
    // closes, before any replay reads that file.
    testing_support::Simulator sim(ZORVEL_SIM_BINARY, "127.0.0.1", {"--trace=" + path("sim")});
    ASSERT_NE(sim.Port(), 0);
  }
  std::string whole = ReadWholeFile(path("refused"));
  Write(path("empty"), "");
  Write(path("junk"), std::string("\x7F"
                                  "ELF\x02\x01\x01\0\0\0\n\x89PNG\r\n",
                                  16));
  Write(path("cut"), whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 8));

  struct Case {
    const char* file;
    // Parts that the one message must contain, besides the file's path.
    std::vector<std::string> said;
  } cases[] = {
      {"empty", {"empty"}},
      {"junk", {"line 1 is not a line of a vardex trace"}},
      {"cut", {"line 3 is cut"}},
      {"sim", {"line 1: a zorvel-sim trace"}},
      {"usage", {"nothing to replay", "usage run"}},
      {"refused", {"nothing to replay", "never reached a device", "line 3"}},
      {"missing", {"cannot read the trace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::RunResult run =
        e2e::RunProgram(ZORVEL_SIM_BINARY, {"--port=0", "--replay=" + path(c.file)});
    // Exactly one newline on standard error means exactly one message.
    EXPECT_TRUE(run.exited && run.exitCode == 2) << "exit " << run.exitCode << ", said " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(path(c.file)), std::string::npos) << run.err;
    for (const std::string& part : c.said)
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

// A run recorded with one command and replayed to another: the replay serves the recorded answer,
// and says that the commands differ.
TEST(ReplayBadTraces, AnotherCommandIsSaidAndTheReplayGoesOn) {
  testing_support::TempFolder scratch("vardex-replay-command");
  const std::string recorded = (scratch.Path() / "recorded").string();
  const std::string own = (scratch.Path() / "own").string();
  e2e::FakeDevice device([](e2e::DeviceSession& d) {
    d.Send(e2e::kGreeting);
    d.ReadCommand();
    d.Send("POR1 OK\r\n>");
    d.WaitForRunEnd();
  });
  e2e::RunResult first = VardexTraced(recorded, {"127.0.0.1", device.Port(), "*secret#POR1"});
  // Finished before the replay so the recorded trace is complete when the replayer reads it.
  device.Finish();

  // The replayer writes a trace of its own to `own`.
  e2e::Replayer replayer(recorded, {"--trace=" + own});
  ASSERT_NE(replayer.Port(), 0) << replayer.Said();
  e2e::RunResult again =
      VardexTraced((scratch.Path() / "again").string(),
                   {"127.0.0.1", std::to_string(replayer.Port()), "*hidden#STS"});
  std::string said = replayer.Stop();
  EXPECT_EQ(again.out, first.out) << "the recorded answer, all the same";
  // The part before '#' is masked in both commands, so only the part after it shows the
  // difference.
  EXPECT_NE(said.find("the command differs from the recorded one: recorded \"*****#POR1\", "
                      "received \"*****#STS\""),
            std::string::npos)
      << said;
  EXPECT_NE(ReadWholeFile(own).find("differs"), std::string::npos) << "said in its own trace too";
  // Neither what the replayer said nor its trace contains the replay run's password word.
  for (const std::string& text : {said, ReadWholeFile(own)})
    EXPECT_EQ(text.find("hidden"), std::string::npos) << "no password shows: " << text;
}

}  // namespace
