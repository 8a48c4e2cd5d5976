// The vardex program as a whole: its frame, command line and usage text.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Sjis.h"

namespace {

using e2e::StdoutTo;
using testing_support::Hex;
using testing_support::Sjis;

// Each entry is one line of the usage text without its line end; UsageText builds the expected
// output from these, and the length test checks them against fixed byte counts.
const std::vector<std::string> kUsageLines = {
    "VARDEX Ver 3.1β10 Copyright (C) 2026 VARDEX developers",
    "",
    "　ZORVEL シリーズのコマンドをコンソールから送信します。",
    "",
    "　VARDEX [IPｱﾄﾞﾚｽ] [ﾎﾟｰﾄ番号] [ｺﾏﾝﾄﾞ]",
    "",
    "　[IPｱﾄﾞﾚｽ]　　　対象機器のアドレスを指定します。",
    "　[ﾎﾟｰﾄ番号]　 　TELNETポートを指定します。デフォルトは23",
    "　[ｺﾏﾝﾄﾞ]  　　　制御コマンドを指定します。*[バスワード]#[コマンド]の形式",
    "",
    "　例>VARDEX 192.168.10.1 23 *password#POR1",
};

// Each line is encoded as Shift_JIS, or kept as its UTF-8 source when `sjis` is false, and
// followed by CR LF, the last line too, so the text ends "\r\n" after the example line.
std::string UsageText(bool sjis = true) {
  std::string text;
  for (const std::string& line : kUsageLines) text += (sjis ? Sjis(line) : line) + "\r\n";
  return text;
}

TEST(VardexUsage, LineLengthsAreTheDocumentedOnes) {
  // Byte lengths in Shift_JIS of lines 2 to 11, without CR LF: a check of the
  // expected text itself, so a typo in it cannot make a wrong program pass.
  const std::size_t lengths[] = {0, 55, 0, 37, 0, 49, 57, 73, 0, 42};
  // Starts at index 1, leaving the first line unchecked; entry i pairs with lengths[i - 1], e.g. i
  // = 2 with 55, and the message counts lines from 1.
  for (std::size_t i = 1; i < kUsageLines.size(); ++i)
    EXPECT_EQ(Sjis(kUsageLines[i]).size(), lengths[i - 1]) << "line " << i + 1;
}

TEST(VardexUsage, MissingArgumentsGiveTheUsageTextAndExitCode0) {
  // In each case at least one of the three words is missing or empty, and each must give the usage
  // text.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"127.0.0.1"},
      {"127.0.0.1", "23"},
      {"127.0.0.1", "", "*password#POR1"},  // an empty quoted word is no argument
      {"", "", ""},
  };
  for (const auto& args : cases) {
    e2e::RunResult r = e2e::RunProgram(VARDEX_BINARY, args);
    SCOPED_TRACE(::testing::Message() << args.size() << " words");
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, UsageText()) << Hex(r.out);
    EXPECT_EQ(r.err, "") << "nothing goes to standard error";
    // A usage run ends well inside a second.
    EXPECT_LT(r.elapsed.count(), 1000);
  }
}

TEST(VardexOutput, AFileGetsExactlyTheBytes) {
  // One word only, so the usage text, written to a regular file and compared byte for byte.
  e2e::RunResult r = e2e::RunProgram(VARDEX_BINARY, {"127.0.0.1"}, StdoutTo::File);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, UsageText()) << Hex(r.out);
}

TEST(VardexOutput, AClosedOrBrokenStandardOutputIsNoCrash) {
  // For both a closed descriptor and a pipe with no reader, the run must exit normally with code 0
  // rather than end by a signal.
  for (StdoutTo to : {StdoutTo::Closed, StdoutTo::BrokenPipe}) {
    e2e::RunResult r = e2e::RunProgram(VARDEX_BINARY, {}, to);
    SCOPED_TRACE(to == StdoutTo::Closed ? "closed" : "broken pipe");
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0) << "the usage writes are guarded";
    EXPECT_EQ(r.err, "") << "a failed usage write is dropped without a report";
  }
}

TEST(VardexOutput, AUtf8TerminalGetsTheTextInUtf8) {
  // On a terminal under a UTF-8 locale, the expected text is the UTF-8 source of the usage lines;
  // under "C" it is the Shift_JIS bytes.
  e2e::RunResult r = e2e::RunOnTerminal(VARDEX_BINARY, {}, "C.UTF-8");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, UsageText(false)) << Hex(r.out);

  r = e2e::RunOnTerminal(VARDEX_BINARY, {}, "en_US.UTF-8");
  EXPECT_EQ(r.out, UsageText(false)) << "a UTF-8 locale named but not installed here";

  r = e2e::RunOnTerminal(VARDEX_BINARY, {}, "C");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, UsageText()) << "a terminal that is not UTF-8 gets the bytes as they are";
}

// An answer that ends on the first byte of a character: the terminal gets one
// replacement character for it, once, when the run ends.
TEST(VardexOutput, AUtf8TerminalGetsOneReplacementForALeadByteLeftAtTheEnd) {
  e2e::FakeDevice device([](e2e::DeviceSession& d) {
    d.Send(e2e::kGreeting);
    d.ReadCommand();
    d.Send("POR1 OK \x82");
    d.Close();
  });
  e2e::RunResult r =
      e2e::RunOnTerminal(VARDEX_BINARY, {"127.0.0.1", device.Port(), e2e::kCommand}, "C.UTF-8");
  device.Finish();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "POR1 OK \uFFFD") << Hex(r.out);
}

TEST(VardexStart, WithoutSocketsTheStartFailsWithTheReportAndExitCode1) {
  // vardex started under DENY_SOCKETS_BINARY with no words: instead of the usage text, the report
  // goes to standard output and the exit code is 1.
  e2e::RunResult r = e2e::RunProgram(DENY_SOCKETS_BINARY, {VARDEX_BINARY});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // Class, module and a code address; then the message with a full stop.
  const std::string head = "ECommError" + Sjis("がﾓｼﾞｭｰﾙ vardex の ");
  const std::string tail =
      Sjis(" で発生しました。") + "\n" + Sjis("ｿｹｯﾄｴﾗｰ : ﾈｯﾄﾜｰｸｻﾌﾞｼｽﾃﾑが使用不能です") + ".\r\n";
  // The whole length is checked first, so that the head, the 16-digit address and the tail line up
  // in the three checks below; ASSERT stops before substr can run on a short output.
  ASSERT_EQ(r.out.size(), head.size() + 16 + tail.size()) << Hex(r.out);
  EXPECT_EQ(r.out.substr(0, head.size()), head) << Hex(r.out);
  EXPECT_TRUE(std::regex_match(r.out.substr(head.size(), 16), std::regex("[0-9A-F]{16}")));
  EXPECT_EQ(r.out.substr(head.size() + 16), tail) << Hex(r.out);
}

TEST(VardexStart, WithoutSocketsThereIsNoUsageTextEither) {
  e2e::RunResult r = e2e::RunProgram(DENY_SOCKETS_BINARY, {VARDEX_BINARY, "127.0.0.1"});
  EXPECT_EQ(r.exitCode, 1);
  // The single word would give the usage text if sockets were available; here the failed start
  // prints the report in its place.
  EXPECT_EQ(r.out.find(Sjis("ZORVEL シリーズ")), std::string::npos);
}

TEST(VardexRun, ADeviceThatNeverAnswersEndsWithConnectTimeOutAfter5Seconds) {
  // The test expects nothing to answer on this port, so the run gives up on its own: "Connect Time
  // Out" with no line end and exit code 0.
  int port = testing_support::UnusedLoopbackPort();
  e2e::RunResult r =
      e2e::RunProgram(VARDEX_BINARY, {"127.0.0.1", std::to_string(port), "*password#POR1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Connect Time Out") << "no line end";
  EXPECT_EQ(r.err, "");
  // The bounds of 4900 to 8000 ms leave room for scheduling around the 5 s limit.
  EXPECT_GE(r.elapsed.count(), 4900);
  EXPECT_LT(r.elapsed.count(), 8000);
}

}  // namespace
