/*
 * Tests Device directly, with no socket. Answer maps one command line to its reply followed by the
 * prompt. Receive gathers pieces into lines ended by CR or LF and returns, or hands to a callback,
 * whatever a completed line produces. Greeting gives the opening text, and the static Masked hides
 * the password part of a line for traces. Options fixed before construction choose echo, encoding
 * and silence.
 */
#include "tools/zorvel-sim/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Sjis.h"

namespace {

using zorvel::Device;
using zorvel::Options;

TEST(ZorvelDevice, AnswersEachCommandLineAndPromptsAgain) {
  Options o;
  Device d(o);
  struct Case {
    const char* line;
    std::string answer;
  } cases[] = {
      {"*password#POR1", "POR1 OK\r\n>"},
      {"*password#VER", "ZORVEL-100 Ver 2.01\r\n>"},
      {"*password#STS", testing_support::Sjis("状態: 正常 ｵﾝﾗｲﾝ\r\n") + ">"},
      {"*wrong#POR1", "Password Error\r\n>"},
      {"*password#FOO", "Command Error\r\n>"},
      {"password#POR1", "Syntax Error\r\n>"},
      {"*passwordPOR1", "Syntax Error\r\n>"},
  };
  // A line is '*', the password, '#', then the command; a missing '*' or '#' gives Syntax Error,
  // while a well-formed line with the wrong password gives Password Error.
  for (const Case& c : cases) EXPECT_EQ(d.Answer(c.line), c.answer) << c.line;
  EXPECT_EQ(d.Greeting(), "ZORVEL-100 Ver 2.01\r\n>");
}

TEST(ZorvelDevice, ALineMayArriveInPiecesAndEndsWithCrOrLf) {
  Options o;
  o.echo = true;
  Device d(o);
  EXPECT_EQ(d.Receive("*pass"), "");
  // With echo on, the completed line comes back with CRLF ahead of its answer; the first piece
  // alone completes nothing, so it yields an empty string.
  EXPECT_EQ(d.Receive("word#POR2\r\n"), "*password#POR2\r\nPOR2 OK\r\n>");
  EXPECT_EQ(d.Receive("\n"), "") << "empty lines are ignored";
}

TEST(ZorvelDevice, EncodesJapaneseAnswersAsConfigured) {
  Options o;
  o.encoding = zorvel::Encoding::EucJp;
  // Only the leading bytes are compared: the first kanji pair under EUC-JP, and under JIS the
  // escape sequence that opens a two-byte run.
  EXPECT_EQ(Device(o).Answer("*password#STS").substr(0, 4), "\xBE\xF5\xC2\xD6");  // 状態
  o.encoding = zorvel::Encoding::Jis;
  EXPECT_EQ(Device(o).Answer("*password#STS").substr(0, 3), "\x1B$B");
  // silent leaves the greeting empty.
  o.silent = true;
  EXPECT_EQ(Device(o).Greeting(), "");
}

TEST(ZorvelDevice, ATracedLineShowsNothingOfThePasswordRightOrWrongNorItsLength) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {"*password#POR1", "*****#POR1"},
      {"*passwrod#POR1", "*****#POR1"},   // one slip: still the password
      {"*p#POR1", "*****#POR1"},          // no length shows
      {"password#POR1", "****#POR1"},     // the '*' forgotten
      {"*passwordPOR1", "****"},          // the '#' forgotten: nothing to tell apart
      {"*pass#word#POR1", "*****#POR1"},  // up to the last '#'
      {"*password#", "*****#"},
  };
  // Everything before the last '#' becomes a fixed run of asterisks, five when the line starts
  // with '*' and four otherwise; a line with no '#' becomes four asterisks alone.
  for (const Case& c : cases) EXPECT_EQ(Device::Masked(c.line), c.shown) << c.line;
}

TEST(ZorvelDevice, HandsOverEachCompleteLineOnce) {
  Options o;
  Device d(o);
  std::vector<std::string> lines;
  auto collect = [&](const std::string& line) { lines.push_back(line); };
  d.Receive("*password#PO", collect);
  d.Receive("R1\r\n\r*password#VER\n*pass", collect);
  // The lone "\r" after "\r\n" and the LF make empty lines, which are not handed over; the
  // trailing "*pass" stays held as an unfinished line.
  EXPECT_EQ(lines, (std::vector<std::string>{"*password#POR1", "*password#VER"}));
}

}  // namespace
