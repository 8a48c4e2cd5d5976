// However the simulator is started (a standard error whose reader stopped
// reading, standard descriptors closed, a file-size limit), it listens, serves
// every client, sleeps while idle and stops on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ProcessCpu.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace testing_support;

const std::string kGreeting = "ZORVEL-100 Ver 2.01\r\n>";

std::string LinkOf(pid_t pid, int fd) {
  char target[4096];
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "(not open)";
}

// Reads the port from the FIFO `path` once a writer puts it there; 0 when
// none came by `deadline`.
int PortFrom(const std::string& path, SteadyClock::time_point deadline) {
  Fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string got;
  if (!ReadUntil(reader.Get(), "\n", got, deadline)) return 0;
  return std::atoi(got.c_str());
}

// The simulator, started with `stdio` through `launcher` (limit-file-size),
// if any, on a free port that it writes to a FIFO: that write says it listens.
class EdgeSim {
 public:
  EdgeSim(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
          const Stdio& stdio)
      : FFolder("zorvel-edges") {
    const std::string fifo = (FFolder.Path() / "port").string();
    ::mkfifo(fifo.c_str(), 0600);
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {ZORVEL_SIM_BINARY, "--port=0", "--port-file=" + fifo});
    argv.insert(argv.end(), args.begin(), args.end());
    FPid = Spawn(argv, stdio);
    FExited = Fd(static_cast<int>(::syscall(SYS_pidfd_open, FPid, 0)));  // readable once it ends
    FPort = PortFrom(fifo, After(5));
  }
  ~EdgeSim() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }

  pid_t Pid() const { return FPid; }
  int Port() const { return FPort; }
  // True when it ends by `deadline`, which it should not while it serves.
  bool EndsBy(SteadyClock::time_point deadline) const {
    return WaitReadable(FExited.Get(), deadline);
  }
  // SIGTERM; its exit code, or -1 when it did not exit within `limitMs`.
  int Stop(int limitMs) {
    ::kill(FPid, SIGTERM);
    if (!EndsBy(AfterMs(limitMs))) return -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  TempFolder FFolder;
  pid_t FPid = -1;
  Fd FExited;
  int FPort = 0;
};

// A client that gets its greeting and `exchanges` answers, each within 2 s.
::testing::AssertionResult Served(int port, int exchanges = 1) {
  Fd c = ConnectLoopback(port);
  std::string got;
  if (!ReadUntil(c.Get(), kGreeting, got, AfterMs(2000)))
    return ::testing::AssertionFailure() << "no greeting: \"" << got << "\"";
  for (int i = 0; i < exchanges; ++i) {
    got.clear();
    if (!TrySendAll(c.Get(), "*password#POR1\r") ||
        !ReadUntil(c.Get(), "POR1 OK\r\n>", got, AfterMs(2000)))
      return ::testing::AssertionFailure() << "no answer " << i << ": \"" << got << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Each note the simulator writes while it starts and serves, with standard
// error a full pipe: the note goes missing, the simulator serves and stops.
TEST(ZorvelSimEdges, AFullStandardErrorNeverHoldsItBack) {
  TempFolder folder("zorvel-edges-trace");
  const std::string noReader = (folder.Path() / "no-reader").string();
  const std::string stalled = (folder.Path() / "stalled").string();
  ASSERT_EQ(::mkfifo(noReader.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
  // A trace reader that stopped, its FIFO full already: every line is dropped.
  Fd stalledReader(::open(stalled.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  Fd filler(::open(stalled.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(filler.Get(), 0);
  FillUntilRefused(filler.Get());
  struct Case {
    const char* notes;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"listening on", {}},
      {"cannot open the trace file; listening on", {"--trace=" + noReader}},
      {"listening on; trace lines could not be written", {"--trace=" + stalled}},
  };
  Pipe err = MakeFullPipe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    EdgeSim sim({}, c.args, {Stdio::kNull, Stdio::kNull, err.write.Get()});
    if (sim.Port() == 0) {
      ADD_FAILURE() << "it never wrote its port";
      continue;
    }
    EXPECT_TRUE(Served(sim.Port()));
    EXPECT_EQ(sim.Stop(1000), 0) << "SIGTERM ends it with 0 within 1 s";
  }
  // A command line it refuses: the usage note goes missing, the exit code tells.
  pid_t refused =
      Spawn({ZORVEL_SIM_BINARY, "--no-such-option"}, {Stdio::kNull, Stdio::kNull, err.write.Get()});
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, refused, 0)));
  const bool ended = WaitReadable(exited.Get(), AfterMs(1000));
  if (!ended) ::kill(refused, SIGKILL);
  int status = 0;
  ::waitpid(refused, &status, 0);
  EXPECT_TRUE(ended) << "the usage note waits for a reader";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// The processes `pid` has made, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// `pid=$(zorvel-sim --background ...)` with standard error a full pipe: the
// command returns the id at once, and that simulator serves and stops.
TEST(ZorvelSimEdges, InTheBackgroundAFullStandardErrorNeverHoldsTheCommandBack) {
  TempFolder folder("zorvel-edges-background");
  const std::string fifo = (folder.Path() / "port").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Pipe err = MakeFullPipe();
  CapturedChild command =
      SpawnCaptured({ZORVEL_SIM_BINARY, "--background", "--port=0", "--port-file=" + fifo},
                    {Stdio::kNull, Stdio::kCaptured, err.write.Get()});
  const int port = PortFrom(fifo, After(5));
  std::string out;
  const auto deadline = After(3);
  while (WaitReadable(command.output.Get(), deadline) && ReadSome(command.output.Get(), out)) {
  }
  const std::vector<pid_t> left = ChildrenOf(command.pid);
  ::kill(command.pid, SIGKILL);  // nothing, when it returned
  int status = 0;
  ::waitpid(command.pid, &status, 0);
  const pid_t sim = std::atoi(out.c_str());
  if (sim <= 0)
    for (pid_t p : left) ::kill(p, SIGKILL);  // a simulator the command never named
  ASSERT_GT(sim, 0) << "the command never returned the id; it printed \"" << out << "\"";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, sim, 0)));
  EXPECT_TRUE(Served(port));
  ::kill(sim, SIGTERM);
  EXPECT_TRUE(WaitReadable(exited.Get(), AfterMs(1000))) << "SIGTERM ends it within 1 s";
}

// Started with standard output and error closed (a daemon, a cron line with
// `>&-`), or all three: it sleeps while idle, and neither its stop pipe nor
// its trace takes descriptors 0-2.
TEST(ZorvelSimEdges, ClosedStandardDescriptorsAreHeldOnDevNull) {
  TempFolder folder("zorvel-edges-closed");
  const std::string trace = (folder.Path() / "trace").string();
  struct Case {
    const char* name;
    Stdio stdio;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"output and error closed", {Stdio::kNull, Stdio::kClosed, Stdio::kClosed}, {}},
      {"all three closed, traced",
       {Stdio::kClosed, Stdio::kClosed, Stdio::kClosed},
       {"--trace=" + trace}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeSim sim({}, c.args, c.stdio);
    if (sim.Port() == 0) {
      ADD_FAILURE() << "it never wrote its port";
      continue;
    }
    for (int fd : {1, 2}) EXPECT_EQ(LinkOf(sim.Pid(), fd), "/dev/null") << "descriptor " << fd;
    const double before = CpuSecondsOf(sim.Pid());
    EXPECT_FALSE(sim.EndsBy(After(2)));  // two idle seconds
    EXPECT_LE(CpuSecondsOf(sim.Pid()) - before, 0.05) << "CPU seconds over 2 s idle";
    EXPECT_TRUE(Served(sim.Port()));
    EXPECT_EQ(sim.Stop(1000), 0);
  }
  const std::string lines = ReadWholeFile(trace);
  EXPECT_EQ(lines.find("zorvel-sim:"), std::string::npos) << lines.substr(0, 200);
  EXPECT_NE(lines.find(" listening on 127.0.0.1 port "), std::string::npos) << "its own lines";
}

// Under `ulimit -f` a trace line that would pass the limit is dropped and
// counted; the simulator goes on serving every client.
TEST(ZorvelSimEdges, UnderAFileSizeLimitItKeepsServingEveryClient) {
  TempFolder folder("zorvel-edges-fsize");
  const std::string trace = (folder.Path() / "trace").string();
  Pipe err = MakePipe();
  EdgeSim sim({LIMIT_FILE_SIZE_BINARY, "4096"}, {"--trace=" + trace, "--max-users=8"},
              {Stdio::kNull, Stdio::kNull, err.write.Get()});
  err.write = Fd();
  ASSERT_NE(sim.Port(), 0) << "it never wrote its port";
  for (int client = 0; client < 3; ++client)
    EXPECT_TRUE(Served(sim.Port(), 20)) << "client " << client;
  EXPECT_EQ(sim.Stop(1000), 0);
  std::string errors;
  while (WaitReadable(err.read.Get(), After(1)) && ReadSome(err.read.Get(), errors)) {
  }
  EXPECT_NE(errors.find("trace lines could not be written"), std::string::npos) << errors;
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 4096);
}

}  // namespace
