// Devices that behave badly in ordinary ways, end to end: floods, resets,
// half-closes, Telnet option bytes, odd bytes, a peer that never reads, and a
// standard output that goes away. Whatever the device does, the run ends
// within its limit, with exit code 0 and no signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/e2e/StreamPattern.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/Sjis.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::EndedWithin;
using e2e::Exchange;
using e2e::kAnswerWindow;
using e2e::kAtOnce;
using e2e::kCommand;
using e2e::kConnectLimit;
using e2e::kGreeting;
using e2e::RunExchange;
using testing_support::FirstDifference;
using Script = e2e::FakeDevice::Script;
using namespace std::string_literals;

// The only bytes vardex may put on the wire.
const std::string kWire = kCommand + "\r";
const std::string kAnswer = "POR1 OK\r\n";
// A flooded run still going after this is killed: well past every limit.
constexpr int kFloodRunLimitMs = 10000;

// Empty, or one report of an error met in the middle of the run: the
// program's title on one line, the message on the next.
::testing::AssertionResult NothingOrOneReport(const std::string& err) {
  if (err.empty()) return ::testing::AssertionSuccess();
  const std::string title = std::filesystem::path(VARDEX_BINARY).filename().string() + "\n";
  std::size_t end = err.find('\n', title.size());
  if (err.compare(0, title.size(), title) == 0 && end != std::string::npos && end > title.size() &&
      end + 1 == err.size())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "standard error: " << testing_support::Hex(err);
}

// How a run went, for the test's record.
std::string Outcome(const Exchange& x) {
  const e2e::RunResult& r = x.run;
  return std::to_string(r.elapsed.count()) + " ms, exit " + std::to_string(r.exitCode) +
         ", signal " + std::to_string(r.signal) + ", " + std::to_string(r.outBytes) +
         " bytes printed, " + std::to_string(r.errBytes) + " on standard error; the device sent " +
         std::to_string(x.device.sentBytes) + " bytes";
}

// How a device goes on once it has sent its text.
enum class Then {
  HalfClose,  // FIN, then it reads on: anything vardex sends after that is seen
  Stay,       // the connection stays open; it reads until vardex has gone
  Reset,      // RST at once
};

void End(DeviceSession& d, Then then) {
  switch (then) {
    case Then::HalfClose:
      d.HalfClose();
      d.ReadToEnd();
      break;
    case Then::Stay:
      d.ReadToEnd();
      break;
    case Then::Reset:
      d.Reset();
      break;
  }
}

// Sends `greeting` and no more.
Script Greets(std::string greeting, Then then) {
  return [=](DeviceSession& d) {
    d.Send(greeting);
    End(d, then);
  };
}

// Sends `greeting`, takes the command and answers with `answer`.
Script Answers(std::string greeting, std::string answer, Then then) {
  return [=](DeviceSession& d) {
    d.Send(greeting);
    d.ReadCommand();
    d.Send(answer);
    End(d, then);
  };
}

// One run of a table: the device's script and what must come of it.
struct Case {
  const char* name;
  Script script;
  std::string out;  // standard output, byte for byte
  e2e::Limit limit;
  std::optional<std::string> received;  // everything the device got, where it is checked
  bool mayReport = false;               // a failed send may be reported on standard error
};

// Runs the cases a few at a time and checks each once all have ended.
void RunTable(const std::vector<Case>& cases) {
  auto results = e2e::RunConcurrently(cases.size(), 4,
                                      [&](std::size_t i) { return RunExchange(cases[i].script); });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Exchange& x = results[i];
    SCOPED_TRACE(c.name);
    ::testing::Test::RecordProperty("run_" + std::to_string(i + 1),
                                    std::string(c.name) + ": " + Outcome(x));
    EXPECT_TRUE(EndedCleanly(x.run));
    EXPECT_TRUE(EndedWithin(x.run, c.limit));
    EXPECT_EQ(FirstDifference(c.out, x.run.out), "") << "standard output";
    if (c.received) {
      EXPECT_EQ(FirstDifference(*c.received, x.device.received), "") << "the wire";
    }
    if (c.mayReport) {
      EXPECT_TRUE(NothingOrOneReport(x.run.err));
    } else {
      EXPECT_EQ(x.run.err, "");
    }
    EXPECT_EQ(x.device.failure, "");
  }
}

// A close that comes with an error raises no event: a reset never ends the
// run early, and whatever came before it counts.
TEST(VardexReset, AResetEndsNothingEarlyAndLosesNothingThatCameBeforeIt) {
  RunTable({
      {"before any byte", [](DeviceSession& d) { d.Reset(); }, "Connect Time Out", kConnectLimit,
       ""},
      {"after a greeting without prompt", Greets("ZORVEL\r\nlogin: ", Then::Reset),
       "Connect Time Out", kConnectLimit, ""},
      // The prompt came, so the command is sent, to a connection already
      // reset; its failed send may be reported. No answer: the 5 s end.
      {"right behind the greeting", Greets(kGreeting, Then::Reset), "", kConnectLimit, std::nullopt,
       true},
      {"right after the command", Answers(kGreeting, "", Then::Reset), "", kConnectLimit, kWire},
      {"in the middle of the answer", Answers(kGreeting, kAnswer + "POR2 ", Then::Reset),
       kAnswer + "POR2 ", kAnswerWindow, kWire},
      {"300 ms after part of the answer",
       [](DeviceSession& d) {
         d.Send(kGreeting);
         d.ReadCommand();
         d.Send(kAnswer);
         d.Pause(300);
         d.Reset();
       },
       kAnswer, kAnswerWindow, kWire},
  });
}

// Many embedded stacks drop the connection right behind their answer.
TEST(VardexReset, AnAnswerFollowedAtOnceByAResetIsPrintedEveryTime) {
  constexpr std::size_t kRuns = 20;
  auto results = e2e::RunConcurrently(
      kRuns, 5, [](std::size_t) { return RunExchange(Answers(kGreeting, kAnswer, Then::Reset)); });
  std::size_t lost = 0;
  std::string faults;
  for (std::size_t i = 0; i < kRuns; ++i) {
    const e2e::RunResult& r = results[i].run;
    ::testing::Test::RecordProperty("run_" + std::to_string(i + 1), Outcome(results[i]));
    if (r.out != kAnswer) ++lost;
    auto ended = EndedCleanly(r), within = EndedWithin(r, kAnswerWindow);
    if (r.out == kAnswer && r.err.empty() && ended && within) continue;
    faults += "\nrun " + std::to_string(i + 1) + ": printed " + std::to_string(r.outBytes) +
              " bytes, " + std::to_string(r.errBytes) + " on standard error; " + ended.message() +
              within.message();
  }
  EXPECT_EQ(lost, 0u) << "the answer was lost in " << lost << " of " << kRuns << " runs";
  EXPECT_TRUE(faults.empty()) << faults;
}

TEST(VardexHalfClose, AGracefulCloseEndsTheRunAtOnceInAnyState) {
  RunTable({
      {"before any byte",
       [](DeviceSession& d) {
         d.HalfClose();
         d.ReadToEnd();
       },
       "", kAtOnce, ""},
      {"before the prompt", Greets("ZORVEL\r\nlogin: ", Then::HalfClose), "", kAtOnce, ""},
      {"after the answer", Answers(kGreeting, kAnswer, Then::HalfClose), kAnswer, kAtOnce, kWire},
  });
}

// Telnet option negotiation (IAC = 0xFF, WILL 0xFB, DO 0xFD; ECHO 1, SGA 3,
// TTYPE 24; GA 0xF9) is not implemented: its bytes are text like any other,
// converted as the rest of their block is, and never answered.
TEST(VardexTelnetBytes, OptionBytesAreTextAndOnlyTheCommandGoesOnTheWire) {
  RunTable({
      {"in the greeting",
       Answers("\xFF\xFD\x18\xFF\xFB\x01\xFF\xFB\x03ZORVEL\r\n>", kAnswer, Then::HalfClose),
       kAnswer, kAtOnce, kWire},
      {"in a Shift_JIS answer: unchanged",
       Answers(kGreeting, "\x93\xFA\x96\x7B\xFF\xFB\x01 OK\xFF\xF9\r\n", Then::HalfClose),
       "\x93\xFA\x96\x7B\xFF\xFB\x01 OK\xFF\xF9\r\n", kAtOnce, kWire},
      {"behind a first line of ASCII: JIS, bit 7 dropped",
       Answers(kGreeting, kAnswer + "\xFF\xFB\x01\xFF\xF9", Then::HalfClose),
       kAnswer + "\x7F\x7B\x01\x7F\x79", kAtOnce, kWire},
      // 0xFF alone becomes 0x7F, and 0xFB takes the byte behind it as its pair.
      {"opening the answer: EUC-JP", Answers(kGreeting, "\xFF\xFB\x01" + kAnswer, Then::HalfClose),
       "\x7F\xED\xDD" + kAnswer, kAtOnce, kWire},
  });
}

// A Telnet device may send urgent data (its Synch). The urgent byte is not
// part of the text, and it neither ends the answer nor hides what follows.
TEST(VardexTelnetBytes, UrgentDataEndsNothingAndHidesNothingBehindIt) {
  const auto urgentBetween = [](std::string behind) -> Script {
    return [=](DeviceSession& d) {
      d.Send(kGreeting);
      d.ReadCommand();
      d.Send("part1\r\n");
      d.Pause(300);
      d.SendUrgent('!');
      d.Pause(50);
      d.Send(behind);
      d.ReadToEnd();
    };
  };
  RunTable({
      {"between two blocks of the answer", urgentBetween("part2\r\n"), "part1\r\npart2\r\n",
       kAnswerWindow, kWire},
      {"behind the answer", urgentBetween(""), "part1\r\n", kAnswerWindow, kWire},
  });
}

// A block counts up to its first NUL; in JIS and EUC-JP text 0x80 ends it too.
TEST(VardexOddBytes, NulAndHighBytesCutTheTextWhereTheManualSays) {
  RunTable({
      {"behind the prompt and in a Shift_JIS answer",
       Answers("ZORVEL\x80\r\n>\0\x80junk"s, "POR1 OK\x80\r\n\0\x80hidden"s, Then::HalfClose),
       "POR1 OK\x80\r\n", kAtOnce, kWire},
      {"opening the answer: nothing printed, and the 2 s still run",
       Answers(kGreeting, "\0"s + kAnswer, Then::Stay), "", kAnswerWindow, kWire},
      {"0x80 behind a first line of ASCII",
       Answers(kGreeting, kAnswer + "AB\x80-CD\r\n", Then::HalfClose), kAnswer + "AB", kAtOnce,
       kWire},
      {"0x80 in EUC-JP", Answers(kGreeting, "\xA4\xA2\r\nx\x80y\r\n", Then::HalfClose),
       "\x82\xA0\r\nx", kAtOnce, kWire},
      {"a NUL in front of the prompt hides it", Greets("ZORVEL\r\n\0>"s, Then::Stay),
       "Connect Time Out", kConnectLimit, ""},
      {"0x80 in front of the prompt hides it", Greets("ZORVEL\r\n\x80>", Then::Stay),
       "Connect Time Out", kConnectLimit, ""},
  });
}

TEST(VardexOddBytes, ALineOf1MiBWithoutLineEndIsTakenWhole) {
  constexpr std::size_t kLine = 1 << 20;
  RunTable({
      {"as the answer",
       [](DeviceSession& d) {
         d.Send(kGreeting);
         d.ReadCommand();
         d.Flood(e2e::OneLine(), kLine);
         End(d, Then::HalfClose);
       },
       e2e::OneLine().Text(0, kLine), kAtOnce, kWire},
      {"in front of the prompt",
       [](DeviceSession& d) {
         d.Flood(e2e::OneLine(), kLine);
         d.Send(">");
         d.ReadCommand();
         d.Send(kAnswer);
         End(d, Then::HalfClose);
       },
       kAnswer, kAtOnce, kWire},
  });
}

// Counts a text in a stream that comes in chunks, across their seams.
class Occurrences {
 public:
  explicit Occurrences(std::string needle) : FNeedle(std::move(needle)) {}
  void Consume(std::string_view chunk) {
    std::string text = FTail + std::string(chunk);
    for (std::size_t at = text.find(FNeedle); at != std::string::npos;
         at = text.find(FNeedle, at + 1))
      ++FCount;
    FTail = text.substr(text.size() - std::min(text.size(), FNeedle.size() - 1));
  }
  std::size_t Count() const { return FCount; }

 private:
  std::string FNeedle, FTail;
  std::size_t FCount = 0;
};

TEST(VardexHostileDevice, TenMegabytesOfRandomBytesEndWithTheAnswerWindow) {
  Occurrences refusals("Too");
  e2e::RunOptions options;
  options.reader.onChunk = [&](std::string_view chunk) { refusals.Consume(chunk); };
  options.limitMs = kFloodRunLimitMs;
  auto x = RunExchange(
      [](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        d.Flood(e2e::RandomBytes(), 10'000'000);
        d.WaitForRunEnd();
      },
      options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kAnswerWindow));
  EXPECT_EQ(refusals.Count(), 0u) << "the bytes hold no \"Too\", so there is no refusal";
  EXPECT_GT(x.run.outBytes, 0u);
  EXPECT_LE(x.run.outBytes, x.device.sentBytes) << "conversion never adds bytes";
  EXPECT_EQ(x.run.err, "");
  EXPECT_EQ(x.device.received, kWire);
  ::testing::Test::RecordProperty("run", Outcome(x));
}

// A device that greets, takes the command and answers with a flood that
// goes on until vardex has gone.
void FloodsItsAnswer(DeviceSession& d) {
  d.Send(kGreeting);
  d.ReadCommand();
  d.Flood(e2e::TextLines());
}

// However much more the device sends, the answer ends 2 s after its first
// block, and standard output gets exactly the start of what was sent.
void ExpectAFloodEndedWithTheWindow(std::uint64_t readBytesPerSecond) {
  e2e::PatternChecker printed(e2e::TextLines());
  e2e::RunOptions options;
  options.reader.onChunk = [&](std::string_view chunk) { printed.Consume(chunk); };
  options.reader.bytesPerSecond = readBytesPerSecond;
  options.limitMs = kFloodRunLimitMs;
  auto x = RunExchange(FloodsItsAnswer, options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kAnswerWindow));
  EXPECT_EQ(printed.Mismatch(), "") << "the answer must arrive as it was sent";
  EXPECT_GT(printed.Bytes(), 64u << 10) << "blocks of the first 2 s are printed";
  EXPECT_LE(printed.Bytes(), x.device.sentBytes);
  EXPECT_EQ(x.run.err, "");
  ::testing::Test::RecordProperty("run", Outcome(x));
}

TEST(VardexFlood, AFloodEndsAfterTheAnswerWindowWithNothingLostOrChanged) {
  ExpectAFloodEndedWithTheWindow(0);
}

TEST(VardexFlood, AFloodReadSlowlyEndsAfterTheAnswerWindowAsWell) {
  ExpectAFloodEndedWithTheWindow(4'000'000);
}

TEST(VardexFlood, AFloodWithoutPromptEndsWithConnectTimeOutAfter5Seconds) {
  e2e::RunOptions options;
  options.limitMs = kFloodRunLimitMs;
  auto x = RunExchange([](DeviceSession& d) { d.Flood(e2e::TextLines()); }, options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kConnectLimit));
  EXPECT_EQ(x.run.out, "Connect Time Out");
  EXPECT_EQ(x.run.err, "");
  ::testing::Test::RecordProperty("run", Outcome(x));
}

// With standard output gone every write of a block fails and is reported,
// and the 2 s are set only behind a write that did not fail: one of a block
// short enough to be held back (under 128 bytes), or one that went into the
// pipe before its reader left. So the run ends 2 s after such a block, or
// by the 5 s limit when none came.
constexpr e2e::Limit kByTheConnectLimit{"by the 5 s limit at the latest", 1900, 7500};

TEST(VardexFlood, AClosedStandardOutputDuringAFloodKeepsTheLimit) {
  e2e::RunOptions options;
  options.stdoutTo = e2e::StdoutTo::Closed;
  options.limitMs = kFloodRunLimitMs;
  auto x = RunExchange(FloodsItsAnswer, options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kByTheConnectLimit));
  ::testing::Test::RecordProperty("run", Outcome(x));
}

TEST(VardexFlood, AReaderThatLeavesAfter10BytesKeepsTheLimit) {
  e2e::RunOptions options;
  options.reader.closeAfter = 10;  // as `| head -c 10`
  options.limitMs = kFloodRunLimitMs;
  auto x = RunExchange(FloodsItsAnswer, options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kByTheConnectLimit));
  EXPECT_EQ(x.run.out, e2e::TextLines().Text(0, 10));
  ::testing::Test::RecordProperty("run", Outcome(x));
}

TEST(VardexHostileDevice, AClosedStandardOutputLosesTheAnswerButNotTheRun) {
  e2e::RunOptions options;
  options.stdoutTo = e2e::StdoutTo::Closed;
  auto x = RunExchange(
      [](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        d.Send(kAnswer);
        d.Pause(300);
        d.Send("more\r\n");
        d.HalfClose();
        d.ReadToEnd();
      },
      options);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kAtOnce)) << "ended by the device's close, as usual";
  EXPECT_EQ(FirstDifference(kWire, x.device.received), "") << "the answer goes nowhere else";
}

// The command goes out with one send on a socket that does not block: the
// system takes what fits (on the loopback, whose send buffer is sized from its
// 64 KiB segments, all of it), or nothing, which is reported; nothing is sent
// again, and the run ends as one without an answer.
TEST(VardexHostileDevice, APeerThatNeverReadsA128KiBCommandCannotHoldTheRun) {
  // The longest single argument Linux passes on: 128 KiB with its NUL.
  const std::string command = "*password#" + e2e::OneLine().Text(0, (128 << 10) - 11);
  const std::string wire = command + "\r";
  auto x = RunExchange(
      [](DeviceSession& d) {
        d.Send(kGreeting);
        d.WaitForRunEnd();
        d.ReadToEnd(3000);  // what the system took: the part that was sent
      },
      {}, command);
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, kConnectLimit));
  EXPECT_EQ(x.run.out, "");
  EXPECT_TRUE(NothingOrOneReport(x.run.err));
  EXPECT_LE(x.device.receivedBytes, wire.size());
  EXPECT_EQ(FirstDifference(wire.substr(0, x.device.received.size()), x.device.received), "")
      << "only the command's first bytes, nothing else";
  ::testing::Test::RecordProperty("run", Outcome(x));
  ::testing::Test::RecordProperty("command_bytes_sent", std::to_string(x.device.receivedBytes));
}

}  // namespace
