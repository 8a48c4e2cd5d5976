// VARDEX_STATUS=1 asks for the outcome in the exit code; without it every
// run exits 0 as ever. Either way standard output is the same, byte for byte,
// and the trace's last line names the outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempFolder.h"

namespace {

using e2e::DeviceSession;
using e2e::kCommand;
using e2e::kGreeting;

// One row of the table, run twice: once with VARDEX_STATUS=1 and a trace, once with the variable
// removed. `status` and `traced` are checked against the first run, `out` against the second, and
// the two standard outputs against each other.
struct OutcomeCase {
  const char* name;
  std::optional<e2e::FakeDevice::Script> device;  // none: no device listens
  // Used only when `device` is empty; with a device, RunCase builds the command line itself around
  // the device's port.
  std::vector<std::string> args;                  // without a device
  int status;                                     // the exit code with VARDEX_STATUS=1
  // When empty, the output is not checked against a fixed text, only between the two runs.
  std::optional<std::string> out;  // none: the usage text, whose words other tests check
  const char* traced;              // the end line's words
};

std::vector<OutcomeCase> Cases() {
  // A loopback port with no listener when it is looked up; the "refused port" case connects to it,
  // so its connect is expected to get no prompt.
  const std::string unused = std::to_string(testing_support::UnusedLoopbackPort());
  return {
      {"answer",
       [](DeviceSession& d) {
         d.Send(kGreeting);
         d.ReadCommand();
         d.Send("POR1 OK\r\n");
         d.WaitForRunEnd();
       },
       {},
       0,
       "POR1 OK\r\n",
       "(answer)"},
      {"refused",
       [](DeviceSession& d) {
         d.Send("Too many users.\r\n");
         d.WaitForRunEnd();
       },
       {},
       3,
       "503 Too many users",
       "(refused (Too))"},
      {"silent device",
       [](DeviceSession& d) { d.WaitForRunEnd(); },
       {},
       4,
       "Connect Time Out",
       "(no prompt (Connect Time Out))"},
      {"refused port",
       std::nullopt,
       {VARDEX_BINARY, "127.0.0.1", unused, kCommand},
       4,
       "Connect Time Out",
       "(no prompt (Connect Time Out))"},
      // connect(2) itself fails, as for an address no route reaches.
      {"unreachable address",
       std::nullopt,
       {DENY_SOCKETS_BINARY, "--connect", VARDEX_BINARY, "127.0.0.1", "23", kCommand},
       5,
       "Connect Error\r\n",
       "(no connection (Connect Error))"},
      {"prompt, then silence",
       [](DeviceSession& d) {
         d.Send(kGreeting);
         d.ReadCommand();
         d.WaitForRunEnd();
       },
       {},
       6,
       "",
       "(prompt but no answer)"},
      {"a prompt, then the close",
       [](DeviceSession& d) {
         d.Send(kGreeting);
         d.ReadCommand();
         d.Close();
       },
       {},
       6,
       "",
       "(prompt but no answer)"},
      {"usage", std::nullopt, {VARDEX_BINARY}, 2, std::nullopt, "(usage)"},
  };
}

// One run of the case through env(1), with `environment` before the program.
e2e::RunResult RunCase(const OutcomeCase& c, std::vector<std::string> environment) {
  // Without a device the case's own words follow the environment words; for "usage" that is the
  // program alone, with no address.
  if (!c.device) {
    environment.insert(environment.end(), c.args.begin(), c.args.end());
    return e2e::RunProgram("/usr/bin/env", environment);
  }
  // The fake device is listening before the run starts, so its port can go on the command line.
  e2e::FakeDevice device(*c.device);
  for (std::string arg :
       {std::string(VARDEX_BINARY), std::string("127.0.0.1"), device.Port(), std::string(kCommand)})
    environment.push_back(arg);
  e2e::RunResult run = e2e::RunProgram("/usr/bin/env", environment);
  // Called only after the run has returned, so the device's script has seen the run end before it
  // is finished.
  device.Finish();
  return run;
}

std::string LastLine(const std::string& text) {
  // Drops one trailing newline, then keeps what follows the last newline left. For "a\nb\n" the
  // body is "a\nb" and the result "b"; with no newline, rfind gives npos and npos + 1 wraps to 0,
  // so the whole text comes back.
  std::string body = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
  return body.substr(body.rfind('\n') + 1);
}

TEST(VardexOutcomeStatus, EachOutcomeHasItsExitCodeWhenAskedAndZeroOtherwise) {
  testing_support::TempFolder folder("vardex-status");
  const std::vector<OutcomeCase> cases = Cases();
  std::vector<e2e::RunResult> asked(cases.size()), plain(cases.size());
  // Two runs per case, all at once: an even index is the asked run and an odd one the plain run,
  // and i / 2 is the case's index in both.
  e2e::RunConcurrently(2 * cases.size(), 2 * cases.size(), [&](std::size_t i) {
    const OutcomeCase& c = cases[i / 2];
    // Only the asked run writes a trace, named by the case's index, which the check loop reads
    // back by the same index.
    const std::string trace = (folder.Path() / std::to_string(i / 2)).string();
    if (i % 2 == 0)
      asked[i / 2] = RunCase(c, {"VARDEX_STATUS=1", "VARDEX_TRACE=" + trace});
    else
      plain[i / 2] = RunCase(c, {"-u", "VARDEX_STATUS"});
    // The results go into `asked` and `plain`, so the returned exchange is empty.
    return e2e::Exchange{};
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const OutcomeCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(asked[i].exited && !asked[i].timedOut);
    EXPECT_EQ(asked[i].exitCode, c.status);
    EXPECT_TRUE(e2e::EndedCleanly(plain[i]));
    if (c.out) {
      EXPECT_EQ(plain[i].out, *c.out);
    }
    EXPECT_EQ(asked[i].out, plain[i].out) << "standard output is the same either way";
    const std::string end =
        LastLine(testing_support::ReadWholeFile(folder.Path() / std::to_string(i)));
    // The last line is a stamp, a space, then the end words; for "refused" everything after the
    // first space must be "end, exit code 3 (refused (Too))".
    EXPECT_EQ(end.substr(end.find(' ') + 1),
              "end, exit code " + std::to_string(c.status) + " " + c.traced);
  }
}

}  // namespace
