/*
 * Tests the simulator's command line in two ways: in-process through ParseCommandLine, and end to
 * end by running the built binary named by ZORVEL_SIM_BINARY. Parsed and the error table cover
 * value forms, every setting, defaults, Help/Version precedence and the exact error texts.
 * RunSimulator spawns the binary with standard output and error sharing one pipe and reads to end
 * of file, so the child must exit by itself. RunInBackground checks that --background prints the
 * server's id once it listens, or exits with the failure code.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"
#include "tools/zorvel-sim/Options.h"

// Passed to posix_spawn so that the child gets the tests' own environment.
extern char** environ;

namespace {

using zorvel::CommandLine;
using zorvel::Encoding;
using zorvel::ParseCommandLine;
using zorvel::Request;

// On failure EXPECT_TRUE has already recorded the parser's error, and a default CommandLine is
// returned so that the test can go on.
CommandLine Parsed(const std::vector<std::string>& args) {
  std::string error;
  auto line = ParseCommandLine(args, error);
  EXPECT_TRUE(line) << error;
  return line.value_or(CommandLine{});
}

TEST(ZorvelOptions, ValuesComeAfterAnEqualsSignOrAsTheNextWordOrAfterAShortForm) {
  const std::vector<std::string> forms[] = {
      {"--port=2400"}, {"--port", "2400"}, {"-p", "2400"}, {"-p2400"}};
  // args[0] tells which of the four forms failed.
  for (const auto& args : forms) EXPECT_EQ(Parsed(args).options.port, 2400) << args[0];
}

TEST(ZorvelOptions, EveryOptionReachesItsSetting) {
  CommandLine line = Parsed({"--port-file=/tmp/p", "-b", "127.0.0.2", "--password", "pa$w0rd", "-e",
                             "euc", "-u3", "--greeting=hi>", "-s", "--echo", "--close",
                             "--answer-delay=250", "--idle-limit=0", "--once", "--background"});
  const zorvel::Options& o = line.options;
  EXPECT_EQ(line.request, Request::Serve);
  EXPECT_EQ(o.portFile, "/tmp/p");
  EXPECT_EQ(o.bindAddress, "127.0.0.2");
  EXPECT_EQ(o.password, "pa$w0rd");
  EXPECT_EQ(o.encoding, Encoding::EucJp);
  EXPECT_EQ(o.maxUsers, 3);
  EXPECT_EQ(o.greeting, "hi>");
  EXPECT_TRUE(o.silent && o.echo && o.closeAfterAnswer && o.once && o.background);
  EXPECT_EQ(o.answerDelayMs, 250);
  EXPECT_EQ(o.idleLimitS, 0);
  // With no arguments the defaults apply: port 2323 and an idle limit of 60.
  EXPECT_EQ(Parsed({}).options.port, 2323) << "defaults without options";
  EXPECT_EQ(Parsed({}).options.idleLimitS, 60);
}

TEST(ZorvelOptions, HelpAndVersionWinOverTheRest) {
  // --help after --port=1 still yields Help, so any later option is ignored once help is asked
  // for.
  EXPECT_EQ(Parsed({"--port=1", "--help"}).request, Request::Help);
  EXPECT_EQ(Parsed({"-h"}).request, Request::Help);
  EXPECT_EQ(Parsed({"--version"}).request, Request::Version);
  EXPECT_EQ(Parsed({"-V"}).request, Request::Version);
}

TEST(ZorvelOptions, AUsageErrorNamesTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--port"}, "option --port needs a value"},
      {{"-p"}, "option --port needs a value"},
      {{"--port=abc"}, "bad value for --port: 'abc' (a whole number from 0 to 65535)"},
      {{"-p", "65536"}, "bad value for --port: '65536' (a whole number from 0 to 65535)"},
      {{"--port= 23"}, "bad value for --port: ' 23' (a whole number from 0 to 65535)"},
      {{"--max-users=0"}, "bad value for --max-users: '0' (a whole number from 1 to 1000000)"},
      {{"--idle-limit=-1"}, "bad value for --idle-limit: '-1' (a whole number from 0 to 1000000)"},
      {{"--encoding=utf8"}, "bad value for --encoding: 'utf8' (sjis, euc or jis)"},
      {{"--bind=localhost"},
       "bad value for --bind: 'localhost' (an IPv4 address such as 127.0.0.1)"},
      {{"--prot=23"}, "unknown option --prot"},
      {{"-x"}, "unknown option -x"},
      {{"--echo=yes"}, "option --echo takes no value"},
      {{"2323"}, "unexpected argument '2323'"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The text is compared exactly, so changing a message means changing this table too.
    EXPECT_FALSE(ParseCommandLine(c.args, error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

// exitCode stays -1 when the spawn or wait fails, or when the child ends by a signal.
struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs the real simulator, with its output in a pipe; it must end by itself.
Outcome RunSimulator(const std::vector<std::string>& args) {
  std::vector<std::string> words{ZORVEL_SIM_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the buffers of words, so words must stay alive and unchanged until
  // posix_spawn returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Both ends are close-on-exec; the dup2 copies onto 1 and 2 are not, so the child keeps only
  // those and the read end never leaks into it.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error go to the same write end, so their text arrives interleaved in the
  // order written.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);

  // The parent's write end is already closed above, so read returns 0 once the child (and anything
  // holding its descriptors) has exited; without that close this loop would never end.
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  // When the spawn failed there is no child to wait for, and exitCode stays -1.
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

TEST(ZorvelSimProgram, UsageErrorsExitWithTwoAndSayWhatWasWrong) {
  Outcome bad = RunSimulator({"--port=http"});
  EXPECT_EQ(bad.exitCode, 2);
  // rfind with position 0 is a starts-with test; the message must also point the user to --help.
  EXPECT_EQ(bad.output.rfind("zorvel-sim: bad value for --port: 'http'", 0), 0u) << bad.output;
  EXPECT_NE(bad.output.find("--help"), std::string::npos) << bad.output;

  Outcome help = RunSimulator({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output, zorvel::UsageText());
  Outcome version = RunSimulator({"-V"});
  EXPECT_EQ(version.exitCode, 0);
  // Only the prefix is fixed, so the version number after it is free to change.
  EXPECT_EQ(version.output.rfind("zorvel-sim (VARDEX) ", 0), 0u) << version.output;
}

TEST(ZorvelSimProgram, ATakenPortExitsWithOneNamingTheAddressAndPort) {
  // Holding a loopback port makes the simulator's bind fail; the expected message also shows the
  // default bind address 127.0.0.1.
  testing_support::LoopbackListener taken;
  const std::string port = std::to_string(taken.Port());
  Outcome busy = RunSimulator({"--port", port});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_EQ(busy.output,
            "zorvel-sim: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

// Runs the simulator with --background: its exit code and standard output,
// which ends when the command returns (the simulator's own is /dev/null).
Outcome RunInBackground(const std::vector<std::string>& args) {
  // --background comes first, ahead of the test's arguments.
  std::vector<std::string> argv{ZORVEL_SIM_BINARY, "--background"};
  argv.insert(argv.end(), args.begin(), args.end());
  using testing_support::Stdio;
  testing_support::CapturedChild child =
      testing_support::SpawnCaptured(argv, {Stdio::kNull, Stdio::kCaptured, Stdio::kNull});
  Outcome outcome;
  // Reads until standard output closes or 5 s pass with no data.
  while (testing_support::WaitReadable(child.output.Get(), testing_support::After(5)) &&
         testing_support::ReadSome(child.output.Get(), outcome.output)) {
  }
  int status = 0;
  if (::waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status))
    outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

TEST(ZorvelSimProgram, InTheBackgroundItReturnsOnceListeningOrWithTheCodeOfItsFailure) {
  testing_support::TempFolder folder("zorvel-background");
  const std::string portFile = (folder.Path() / "port").string();
  // Port 0 lets the system choose, and the port file reports the port that was chosen.
  Outcome started = RunInBackground({"--port=0", "--port-file=" + portFile});
  EXPECT_EQ(started.exitCode, 0) << started.output;
  // atoi stops at the newline, and the next check requires the id to stand alone on one line.
  const int pid = std::atoi(started.output.c_str());  // its id, alone on the line
  ASSERT_GT(pid, 0) << started.output;
  EXPECT_EQ(started.output, std::to_string(pid) + "\n");
  // The port file is complete, and the simulator answers.
  const int port = std::atoi(testing_support::ReadWholeFile(portFile).c_str());
  ASSERT_GT(port, 0);
  testing_support::Fd client = testing_support::ConnectLoopback(port);
  std::string got;
  EXPECT_TRUE(testing_support::ReadUntil(client.Get(), ">", got, testing_support::After(2))) << got;
  ::kill(pid, SIGTERM);

  // A background start on a taken port exits with 1 and prints no id.
  testing_support::LoopbackListener taken;
  Outcome failed = RunInBackground({"--port", std::to_string(taken.Port())});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.output, "");
}

TEST(ZorvelSimProgram, APortFileThatCannotBeWrittenExitsWithOne) {
  // The folder does not exist, so writing the port file fails once the port is bound.
  Outcome outcome = RunSimulator({"--port=0", "--port-file=/nonexistent/folder/port"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.output,
            "zorvel-sim: cannot write the port to /nonexistent/folder/port: "
            "No such file or directory\n");
}

}  // namespace
