// What VARDEX_TRACE leaves in its file: only its owner may read it, it
// holds whole lines only (a full disk, two runs writing one FIFO), and no
// line shows the password, not even where the line's own timestamp holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/TempFolder.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::Exchange;
using e2e::FakeDevice;
using testing_support::Lines;
using testing_support::ReadWholeFile;

// vardex traced into `trace` against a device playing `script`, the shell
// words `setup` run first.
Exchange RunTraced(FakeDevice::Script script, const std::string& trace, const std::string& setup,
                   const std::string& command = e2e::kCommand) {
  FakeDevice device(std::move(script));
  Exchange x;
  x.run = e2e::RunProgram("/bin/bash", {"-c", setup + "; exec env \"VARDEX_TRACE=$0\" \"$@\"",
                                        trace, VARDEX_BINARY, "127.0.0.1", device.Port(), command});
  x.device = device.Finish();
  return x;
}

// The device greets, takes the command and answers `blocks`, then closes.
FakeDevice::Script Answering(std::vector<std::string> blocks) {
  return [blocks = std::move(blocks)](DeviceSession& d) {
    d.Send(e2e::kGreeting);
    d.ReadCommand();
    for (const std::string& block : blocks) d.Send(block);
    d.Close();
  };
}

// A line as the trace writes it: the milliseconds (or a mask where they
// held the password), one blank, plain ASCII.
::testing::AssertionResult WellFormed(const std::string& text) {
  if (!text.empty() && text.back() != '\n')
    return ::testing::AssertionFailure() << "the file ends inside a line";
  static const std::regex line("([0-9]|\\*{4})+ [\\x20-\\x7E]+");
  for (const std::string& l : Lines(text))
    if (l.size() >= 4096 || !std::regex_match(l, line))
      return ::testing::AssertionFailure() << "not a line: " << l.substr(0, 200);
  return ::testing::AssertionSuccess();
}

class TraceFile : public ::testing::Test {
 protected:
  testing_support::TempFolder scratch{"vardex-trace"};
  const std::string trace = scratch.Path().string() + "/trace";
};

TEST_F(TraceFile, IsItsOwnersAloneWhateverTheUmask) {
  Exchange x = RunTraced(Answering({"POR1 OK\r\n"}), trace, "umask 022");
  EXPECT_TRUE(EndedCleanly(x.run));
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file-size limit stands for a full disk: the file keeps the lines that
// fit whole, a line that does not is left out and counted, and the next
// run's lines start lines of their own.
TEST_F(TraceFile, OnAFullDiskKeepsOnlyWholeLines) {
  const std::string answer(3000, 'a');
  Exchange full = RunTraced(Answering({answer}), trace, "trap '' XFSZ; ulimit -f 2");
  EXPECT_TRUE(EndedCleanly(full.run)) << full.run.err;
  EXPECT_EQ(full.run.outBytes, answer.size()) << "the run printed all it got";
  EXPECT_NE(full.run.err.find("trace lines could not be written"), std::string::npos)
      << full.run.err;
  std::string first = ReadWholeFile(trace);
  EXPECT_LT(first.size(), 2048u + 1);
  EXPECT_TRUE(WellFormed(first));

  Exchange next = RunTraced(Answering({"POR1 OK\r\n"}), trace, "true");
  EXPECT_TRUE(EndedCleanly(next.run));
  std::string both = ReadWholeFile(trace);
  EXPECT_EQ(both.rfind(first, 0), 0u) << "appended behind the first run's lines";
  EXPECT_TRUE(WellFormed(both));
  EXPECT_TRUE(std::regex_search(both.substr(first.size()), std::regex("^[0-9]+ start ")))
      << both.substr(first.size(), 200);
}

// Lines of blocks of 8-bit bytes (four characters each when escaped) from
// two runs at once into one FIFO: each line one write that a FIFO takes
// whole, so no line is torn by the other run's.
TEST_F(TraceFile, RunsSharingAFifoNeverTearEachOthersLines) {
  ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
  testing_support::Fd reader(::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.Get(), 0);
  testing_support::Fd keepOpen(::open(trace.c_str(), O_WRONLY | O_CLOEXEC));
  std::string text;
  std::thread read([&] {
    ::fcntl(reader.Get(), F_SETFL, 0);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(reader.Get(), buffer, sizeof buffer)) > 0) text.append(buffer, n);
  });
  // Blocks apart, so each is read, and traced whole, on its own.
  auto blocks = [](DeviceSession& d) {
    d.Send(e2e::kGreeting);
    d.ReadCommand();
    for (int i = 0; i < 16; ++i) {
      d.Send(std::string(2048, static_cast<char>(0x80 + i)));
      d.Pause(20);
    }
    d.Close();
  };
  auto runs =
      e2e::RunConcurrently(2, 2, [&](std::size_t) { return RunTraced(blocks, trace, "true"); });
  keepOpen = testing_support::Fd();
  read.join();
  for (const Exchange& x : runs) EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(WellFormed(text));
  std::size_t ends = 0;
  for (const std::string& line : Lines(text))
    ends += line.find(" end, exit code ") != std::string::npos;
  EXPECT_EQ(ends, 2u) << "both runs' last lines";
}

// A password of one digit, "2", and lines written 2000 ms and more after the
// start (up to 2999, however loaded the machine): their timestamps hold it,
// so they are searched too.
TEST_F(TraceFile, APasswordTheTimestampHoldsDoesNotShow) {
  Exchange x = RunTraced(
      [](DeviceSession& d) {
        d.Send(e2e::kGreeting);
        d.ReadCommand();
        d.Send("POR1 OK\r\n");
        d.WaitForRunEnd();
      },
      trace, "true", "*2#POR1");
  EXPECT_TRUE(EndedCleanly(x.run));
  std::string text = ReadWholeFile(trace);
  EXPECT_NE(text.find("time limit: end of the answer"), std::string::npos) << text;
  EXPECT_TRUE(WellFormed(text));
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\*{4}[0-9*]* time limit")))
      << "the line of the time limit, its timestamp masked:\n"
      << text;
  if (auto form = testing_support::FindSecret(Lines(text), "2"))
    ADD_FAILURE() << "the password shows as " << *form << " in\n" << text;
}

}  // namespace
