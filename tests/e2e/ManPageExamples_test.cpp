// The examples of the manual pages, taken from the pages themselves and run
// against simulators on 127.0.0.x, so that what users copy works as printed.

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Simulator.h"
#include "tests/support/Sjis.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::Simulator;
using testing_support::TempFolder;

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before any script reads it.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The lines between '.\" example: NAME' and '.\" end' of a page in docs/, as
// the reader sees them.
std::string Example(const std::string& name, const std::string& pageName = "vardex.1") {
  std::istringstream page(ReadWholeFile(fs::path(VARDEX_DOCS) / pageName));
  std::string line, text;
  bool inside = false;
  while (std::getline(page, line)) {
    // Marker lines match only whole: trailing spaces or other text on the line do not open the
    // example. Only the first example of that name is taken.
    if (line == ".\\\" example: " + name) {
      inside = true;
    } else if (line == ".\\\" end") {
      // An end marker stops reading only once inside, so the ends of other examples earlier in the
      // page are passed over.
      if (inside) break;
    } else if (inside) {
      // Each kept line gets its newline, so a nonempty example always ends in one and a test can
      // append further commands, such as "cat answer.txt", as a line of their own.
      text += line + "\n";
    }
  }
  // The backslash escape must come last: for "\e-", a backslash then a hyphen, replacing "\e"
  // first would give "\-", which the hyphen rule would then turn into a bare "-".
  const std::pair<std::string, std::string> escapes[] = {
      {"\\(aq", "'"}, {"\\-", "-"}, {"\\e", "\\"}};
  // The search resumes behind the inserted text, so a replacement is never scanned again for the
  // same escape.
  for (const auto& [from, to] : escapes)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// A fresh folder, with a `vardex` on the PATH its scripts run with.
class ManPageExample : public ::testing::Test {
 protected:
  // A new fixture object, and so a new folder, is made for each test; the links give the built
  // binaries the names the examples call.
  void SetUp() override {
    fs::create_directory(folder / "bin");
    fs::create_symlink(VARDEX_BINARY, folder / "bin" / "vardex");
    fs::create_symlink(ZORVEL_SIM_BINARY, folder / "bin" / "zorvel-sim");
  }

  // Runs `script` with bash in the folder.
  e2e::RunResult Run(const std::string& script, int limitMs = 15000) {
    // The folder's bin comes first on PATH, so the examples' vardex and zorvel-sim resolve to the
    // links made in SetUp.
    std::string path = (folder / "bin").string() + ":" + std::getenv("PATH");
    // env sets PATH for bash, and the script runs after a cd into the folder, where the examples
    // expect devices.txt, hosts.txt and out.
    return e2e::RunProgram(
        "/usr/bin/env", {"PATH=" + path, "bash", "-c", "cd '" + folder.string() + "' && " + script},
        e2e::StdoutTo::Pipe, limitMs);
  }

  // Three simulators on three loopback addresses, and an inventory of them.
  void StartDevices() {
    // Each inventory line holds address, port and command; device i gets "*password#POR" with i
    // appended, and ExpectEveryAnswerIn expects "POR" with i and " OK" back from it.
    std::string inventory;
    for (int i = 1; i <= 3; ++i) {
      std::string address = "127.0.0." + std::to_string(i);
      // Three distinct loopback addresses keep the output file names, built from address and port,
      // apart even if two ports were equal.
      devices.push_back(std::make_unique<Simulator>(ZORVEL_SIM_BINARY, address,
                                                    std::vector<std::string>{"--close"}));
      ASSERT_NE(devices.back()->Port(), 0) << "simulator " << i;
      names.push_back(address + "_" + std::to_string(devices.back()->Port()));
      inventory += address + " " + std::to_string(devices.back()->Port()) + " *password#POR" +
                   std::to_string(i) + "\n";
    }
    WriteFile(folder / "devices.txt", inventory);
  }

  // The xargs example leaves files with ".txt" behind the name, the parallel ones with nothing.
  void ExpectEveryAnswerIn(const std::string& suffix) {
    for (int i = 1; i <= 3; ++i) {
      fs::path file = folder / "out" / (names[i - 1] + suffix);
      EXPECT_EQ(ReadWholeFile(file), "POR" + std::to_string(i) + " OK\r\n>") << file;
    }
  }

  TempFolder scratch{"vardex-examples"};
  // folder refers into scratch, so scratch must stay declared before it to be built first.
  const fs::path& folder = scratch.Path();
  std::vector<std::unique_ptr<Simulator>> devices;
  std::vector<std::string> names;
};

TEST_F(ManPageExample, ABatchWithXargsLeavesEveryDevicesAnswerInItsFile) {
  StartDevices();
  std::string script = Example("xargs");
  ASSERT_NE(script, "");
  e2e::RunResult r = Run(script);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectEveryAnswerIn(".txt");
}

TEST_F(ManPageExample, ABatchWithParallelOnThisHostAndOverLoginsLeavesEveryAnswer) {
  if (Run("command -v parallel").exitCode != 0) GTEST_SKIP() << "GNU parallel is not installed";
  StartDevices();
  // ":" in a login file is this host, standing in for the remote ones.
  WriteFile(folder / "hosts.txt", ":\n");
  // Both examples run against the same three devices, one after the other.
  for (const std::string& name : {std::string("parallel"), std::string("parallel-hosts")}) {
    SCOPED_TRACE(name);
    std::string script = Example(name);
    ASSERT_NE(script, "");
    // Files left by the previous example would otherwise satisfy the check for this one.
    fs::remove_all(folder / "out");
    e2e::RunResult r = Run(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectEveryAnswerIn("");
  }
}

// The several-hosts example over two real logins: an sshd of the test's own
// on 127.0.0.1 and 127.0.0.2, with its own host and user keys, whose sessions
// find vardex on their PATH as on a host that has it installed.
constexpr char kTwoLogins[] = R"sh(set -e
mkdir ssh
ssh-keygen -q -t ed25519 -N '' -f ssh/host
ssh-keygen -q -t ed25519 -N '' -f ssh/user
cp ssh/user.pub ssh/authorized_keys
cat > ssh/sshd_config <<END
ListenAddress 127.0.0.1:$SSH_PORT
ListenAddress 127.0.0.2:$SSH_PORT
HostKey $PWD/ssh/host
AuthorizedKeysFile $PWD/ssh/authorized_keys
PidFile $PWD/ssh/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
UseDNS no
StrictModes no
PermitRootLogin prohibit-password
MaxStartups 200
MaxSessions 200
SetEnv PATH=$PWD/bin:/usr/bin:/bin
END
cat > ssh/config <<END
Host *
  Port $SSH_PORT
  IdentityFile $PWD/ssh/user
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  GSSAPIAuthentication no
  BatchMode yes
  LogLevel ERROR
END
[ "$(id -u)" != 0 ] || mkdir -p /run/sshd
/usr/sbin/sshd -r -f "$PWD/ssh/sshd_config" -E "$PWD/ssh/sshd.log"
trap 'kill "$(cat ssh/sshd.pid)"' EXIT
user=$(id -un)
for address in 127.0.0.1 127.0.0.2; do
  echo "ssh -F $PWD/ssh/config $user@$address" >> hosts.txt
  for try in $(seq 100); do
    ssh -F ssh/config "$user@$address" 'command -v vardex' > /dev/null 2>&1 </dev/null && break
    sleep 0.1
  done
done
)sh";

TEST_F(ManPageExample, ABatchWithParallelOverTwoRealSshLoginsLeavesEveryAnswer) {
  for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  if (Run("command -v parallel").exitCode != 0) GTEST_SKIP() << "GNU parallel is not installed";
  StartDevices();
  std::string example = Example("parallel-hosts");
  ASSERT_NE(example, "");
  std::string port = std::to_string(testing_support::UnusedLoopbackPort());
  // SSH_PORT sits on a line of its own ahead of the login setup, and the example follows its last
  // line; standard input from /dev/null keeps ssh and parallel from reading the test's. The 240 s
  // limit allows for up to 100 tries of 0.1 s per login.
  e2e::RunResult r = Run("SSH_PORT=" + port + "\n" + kTwoLogins + example + " </dev/null", 240000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
  ExpectEveryAnswerIn("");
  // The answers alone do not show the example went over ssh; the sshd log does.
  std::string log = ReadWholeFile(folder / "ssh" / "sshd.log");
  EXPECT_NE(log.find("Accepted publickey"), std::string::npos) << "no login went through sshd:\n"
                                                               << log;
}

TEST_F(ManPageExample, TheOutcomeExampleTellsEachOutcomeByItsExitStatus) {
  Simulator answers(ZORVEL_SIM_BINARY, "127.0.0.1", {"--close"});
  // A second simulator whose greeting is a refusal, for the example's refused outcome.
  Simulator refuses(ZORVEL_SIM_BINARY, "127.0.0.1", {"--greeting=503 Too many users.\r\n"});
  ASSERT_NE(answers.Port(), 0);
  ASSERT_NE(refuses.Port(), 0);
  std::string script = Example("outcome");
  ASSERT_NE(script, "");
  auto against = [&](int port) {
    std::string s = script;
    s.replace(s.find("192.168.10.1 23"), 15, "127.0.0.1 " + std::to_string(port));
    return Run(s + "cat answer.txt");
  };
  struct Case {
    int port;
    std::string out;
  };
  // One case per outcome: an answer, a refusal, and a port with no listener that ends in Connect
  // Time Out; each expects the line the example prints, then answer.txt.
  const Case cases[] = {
      {answers.Port(), "outcome 0\nPOR1 OK\r\n>"},
      {refuses.Port(), "outcome 3\n503 Too many users"},
      {testing_support::UnusedLoopbackPort(), "outcome 4\nConnect Time Out"},
  };
  for (const Case& c : cases) EXPECT_EQ(against(c.port).out, c.out);
}

// Every `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // As in Example: the search goes on behind the replacement, so the inserted text is never
  // searched again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(ManPageExample, TheSingleCommandsReachTheDeviceAndLeaveItsAnswer) {
  Simulator device(ZORVEL_SIM_BINARY, "127.0.0.1", {"--max-users=8"});
  ASSERT_NE(device.Port(), 0);
  const std::string address = "127.0.0.1 " + std::to_string(device.Port());
  for (const std::string& name : {std::string("one"), std::string("iconv")}) {
    SCOPED_TRACE(name);
    std::string script = Example(name);
    ASSERT_NE(script, "");
    e2e::RunResult r = Run(Replaced(script, "192.168.10.1 23", address));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "POR1 OK\r\n>");
  }
}

TEST_F(ManPageExample, TheSimulatorStartedInTheBackgroundAnswersAndIsStoppedAfterwards) {
  std::string script = Example("background", "zorvel-sim.1");
  ASSERT_NE(script, "");
  // Its own port instead of 2323, which another program may hold.
  script = Replaced(script, "2323", std::to_string(testing_support::UnusedLoopbackPort()));
  // The echo makes $pid, as the example left it, the last line of standard error.
  e2e::RunResult r = Run(script + "echo \"$pid\" >&2");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "POR1 OK\r\n>");
  // The last line of its standard error names the simulator: it ends.
  const pid_t pid = std::atoi(r.err.c_str() + r.err.rfind('\n', r.err.size() - 2) + 1);
  ASSERT_GT(pid, 0) << r.err;
  // A pidfd becomes readable once its process has ended; the open fails for a process already
  // reaped and gone.
  testing_support::Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (ended) {  // else it is gone already
    EXPECT_TRUE(testing_support::WaitReadable(ended.Get(), testing_support::After(1)));
  }
}

TEST_F(ManPageExample, TheScriptOnAFreePortRunsOneSessionCleansUpAndRunsAgain) {
  std::string script = Example("fifo", "zorvel-sim.1");
  ASSERT_NE(script, "");
  // A second run succeeds only if the first left nothing behind, the port file above all.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    e2e::RunResult r = Run(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The state line, as the received-text conversion makes Shift_JIS of it.
    EXPECT_EQ(r.out.rfind(testing_support::Sjis("状態: 正常 ｵﾝﾗｲﾝ\r\n"), 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(folder / "port"));
  }
}

TEST_F(ManPageExample, AFieldTraceReplayedGivesTheSameAnswer) {
  std::string script = Example("replay", "zorvel-sim.1");
  ASSERT_NE(script, "");
  {
    Simulator field(ZORVEL_SIM_BINARY, "127.0.0.1", {"--encoding=jis"});
    ASSERT_NE(field.Port(), 0);
    // The recording run leaves field.trace and field.txt in the folder, for the replay example to
    // use.
    e2e::RunResult r = Run("VARDEX_TRACE=field.trace vardex 127.0.0.1 " +
                           std::to_string(field.Port()) + " '*password#STS' > field.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  e2e::RunResult r =
      Run(Replaced(script, "2324", std::to_string(testing_support::UnusedLoopbackPort())));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "the same answer\n") << r.err;
}

}  // namespace
