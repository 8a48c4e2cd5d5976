// What VARDEX_TRACE leaves in its file: only its owner may read it, it
// holds whole lines only (a full disk, two runs writing one FIFO), and no
// line shows the password, not even where the line's own timestamp holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// The length of the timestamp that begins `line`: digits, and "****" where
// they read as the password; 0 when there is none.
std::size_t StampLength(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] >= '0' && line[at] <= '9')
      ++at;
    else if (line.compare(at, 4, "****") == 0)
      at += 4;
    else
      break;
  }
  return at;
}

// A line as the trace writes it: the timestamp, one blank, plain ASCII.
::testing::AssertionResult WellFormed(const std::string& text) {
  if (!text.empty() && text.back() != '\n')
    return ::testing::AssertionFailure() << "the file ends inside a line";
  for (const std::string& l : Lines(text)) {
    std::size_t stamp = StampLength(l);
    bool plain = std::all_of(l.begin(), l.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (l.size() >= 4096 || stamp == 0 || l.size() < stamp + 2 || l[stamp] != ' ' || !plain)
      return ::testing::AssertionFailure() << "not a line: " << l.substr(0, 200);
  }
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
  std::string next1 = both.substr(first.size());
  EXPECT_EQ(next1.find(" start "), StampLength(next1)) << next1.substr(0, 200);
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
  EXPECT_TRUE(WellFormed(text));
  std::size_t limit = text.find(" time limit");
  ASSERT_NE(limit, std::string::npos) << text;
  std::size_t lineStart = text.rfind('\n', limit) + 1;
  EXPECT_EQ(text.compare(lineStart, 4, "****"), 0)
      << "the line of the time limit, its timestamp masked:\n"
      << text;
  if (auto form = testing_support::FindSecret(Lines(text), "2"))
    ADD_FAILURE() << "the password shows as " << *form << " in\n" << text;
}

}  // namespace
