// The examples of the manual page, taken from the page itself and run against
// simulators on 127.0.0.x, so that what users copy works as printed.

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
#include "tests/support/Simulator.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::Simulator;
using testing_support::TempFolder;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The lines between '.\" example: NAME' and '.\" end', as the reader sees them.
std::string Example(const std::string& name) {
  std::istringstream page(ReadWholeFile(VARDEX_MAN_PAGE));
  std::string line, text;
  bool inside = false;
  while (std::getline(page, line)) {
    if (line == ".\\\" example: " + name) {
      inside = true;
    } else if (line == ".\\\" end") {
      if (inside) break;
    } else if (inside) {
      text += line + "\n";
    }
  }
  const std::pair<std::string, std::string> escapes[] = {
      {"\\(aq", "'"}, {"\\-", "-"}, {"\\e", "\\"}};
  for (const auto& [from, to] : escapes)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// A fresh folder, with a `vardex` on the PATH its scripts run with.
class ManPageExample : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder / "bin");
    fs::create_symlink(VARDEX_BINARY, folder / "bin" / "vardex");
  }

  // Runs `script` with bash in the folder.
  e2e::RunResult Run(const std::string& script) {
    std::string path = (folder / "bin").string() + ":" + std::getenv("PATH");
    return e2e::RunProgram("/usr/bin/env", {"PATH=" + path, "bash", "-c",
                                            "cd '" + folder.string() + "' && " + script});
  }

  // Three simulators on three loopback addresses, and an inventory of them.
  void StartDevices() {
    std::string inventory;
    for (int i = 1; i <= 3; ++i) {
      std::string address = "127.0.0." + std::to_string(i);
      devices.push_back(std::make_unique<Simulator>(ZORVEL_SIM_BINARY, address,
                                                    std::vector<std::string>{"--close"}));
      ASSERT_NE(devices.back()->Port(), 0) << "simulator " << i;
      names.push_back(address + "_" + std::to_string(devices.back()->Port()));
      inventory += address + " " + std::to_string(devices.back()->Port()) + " *password#POR" +
                   std::to_string(i) + "\n";
    }
    WriteFile(folder / "devices.txt", inventory);
  }

  void ExpectEveryAnswerIn(const std::string& suffix) {
    for (int i = 1; i <= 3; ++i) {
      fs::path file = folder / "out" / (names[i - 1] + suffix);
      EXPECT_EQ(ReadWholeFile(file), "POR" + std::to_string(i) + " OK\r\n>") << file;
    }
  }

  TempFolder scratch{"vardex-examples"};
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
  for (const std::string& name : {std::string("parallel"), std::string("parallel-hosts")}) {
    SCOPED_TRACE(name);
    std::string script = Example(name);
    ASSERT_NE(script, "");
    fs::remove_all(folder / "out");
    e2e::RunResult r = Run(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectEveryAnswerIn("");
  }
}

TEST_F(ManPageExample, TheOutcomeFunctionMapsEachTextToItsOwnCode) {
  Simulator answers(ZORVEL_SIM_BINARY, "127.0.0.1", {"--close"});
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
  const Case cases[] = {
      {answers.Port(), "outcome 0\nPOR1 OK\r\n>"},
      {refuses.Port(), "outcome 3\n503 Too many users"},
      {testing_support::UnusedLoopbackPort(), "outcome 4\nConnect Time Out"},
  };
  for (const Case& c : cases) EXPECT_EQ(against(c.port).out, c.out);
}

}  // namespace
