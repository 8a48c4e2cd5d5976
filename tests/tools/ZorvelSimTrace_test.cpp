// The simulator's trace shows what its clients sent line by line, and no
// password in any form: neither the right one nor one mistyped.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace testing_support;

const std::string kPassword = "pa$w0rd-S3cr3t";
// One slip each: what a user types by mistake holds nearly all of the password.
const std::string kTypos[] = {"pa$w0rd-S3cr3", "pa$w0rd-S3cr3tt", "pa$w0rd-s3cr3t"};

TEST(ZorvelSimTrace, ShowsEachCommandLineWithThePasswordRightOrWrongMasked) {
  TempFolder folder("zorvel-trace");
  const std::string trace = (folder.Path() / "trace").string();
  CapturedChild sim = SpawnCaptured({ZORVEL_SIM_BINARY, "--port=0", "--echo", "--max-users=4",
                                     "--password=" + kPassword, "--trace=" + trace},
                                    {Stdio::kNull, Stdio::kNull, Stdio::kCaptured});
  std::string line;
  ASSERT_TRUE(ReadLine(sim.output.Get(), line, After(5)));
  const int port = std::stoi(line.substr(line.rfind(':') + 1));

  Fd client = ConnectLoopback(port);
  std::string got;
  ASSERT_TRUE(ReadUntil(client.Get(), ">", got, After(2)));
  // The right password split over two blocks, then each typo, then lines
  // without their '*' or '#'.
  const std::string right = "*" + kPassword + "#POR1\r";
  SendAll(client.Get(), right.substr(0, 6));
  SendAll(client.Get(), right.substr(6));
  for (const std::string& typo : kTypos) SendAll(client.Get(), "*" + typo + "#POR2\r");
  SendAll(client.Get(), kTypos[0] + "#POR3\r*" + kTypos[1] + "POR4\r");
  // Each answer ends with a prompt; at least a byte more is read each round,
  // so the wait ends by the deadline however the answers come in blocks.
  got.clear();
  const auto answered = After(4);
  while (std::count(got.begin(), got.end(), '>') < 6 &&
         ReadAtLeast(client.Get(), got.size() + 1, got, answered)) {
  }
  ::kill(sim.pid, SIGTERM);
  ::waitpid(sim.pid, nullptr, 0);

  const std::string text = ReadWholeFile(trace);
  EXPECT_NE(text.find("command \"*****#POR1\""), std::string::npos) << text;
  EXPECT_NE(text.find("command \"****#POR3\""), std::string::npos) << text;
  std::vector<std::string> secrets(std::begin(kTypos), std::end(kTypos));
  secrets.push_back(kPassword);
  // The part every slip shares shows nowhere either.
  secrets.push_back("w0rd-S3cr");
  for (const std::string& secret : secrets)
    if (auto form = FindSecret(Lines(text), secret))
      ADD_FAILURE() << secret << " shows as " << *form << " in\n" << text;
}

TEST(ZorvelSimTrace, ATraceFileItCreatesIsItsOwnersAloneWhateverTheUmask) {
  TempFolder folder("zorvel-trace");
  const std::string trace = (folder.Path() / "trace").string();
  const mode_t before = ::umask(022);
  CapturedChild sim = SpawnCaptured({ZORVEL_SIM_BINARY, "--port=0", "--trace=" + trace},
                                    {Stdio::kNull, Stdio::kNull, Stdio::kCaptured});
  ::umask(before);
  std::string line;
  EXPECT_TRUE(ReadLine(sim.output.Get(), line, After(5)));
  ::kill(sim.pid, SIGTERM);
  ::waitpid(sim.pid, nullptr, 0);
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
