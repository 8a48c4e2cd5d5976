// The exchange with a device, end to end: the real vardex binary against
// scripted devices on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/Sjis.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::EndedWithin;
using testing_support::FirstDifference;
using e2e::kCommand;
using e2e::kGreeting;
using e2e::RunExchange;
using testing_support::Sjis;

// The device reads to the end after the command, so a second sending would appear in received.
TEST(VardexExchange, SendsTheCommandOnceAfterThePromptAndPrintsTheAnswerFor2Seconds) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send(kGreeting);
    d.ReadCommand();
    d.Send("POR1 OK\r\n");
    d.Pause(300);
    // The bytes between ESC $ B and ESC ( B are JIS and are expected back as the Shift_JIS of あ.
    d.Send("\x1B$B$\"\x1B(B\r\n>");  // JIS text, converted on the way
    d.ReadToEnd();                   // anything more than the command: a fault
  });
  EXPECT_EQ(x.device.received, kCommand + "\r") << "exactly the command and CR, once";
  // FirstDifference gives an empty string when the two are equal, otherwise where they part.
  EXPECT_EQ(FirstDifference("POR1 OK\r\n" + Sjis("あ\r\n>"), x.run.out), "");
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_EQ(x.run.err, "");
  // The run is not ended by the device, which keeps reading, so it ends by the answer window.
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAnswerWindow));
}

TEST(VardexExchange, ADeviceThatClosesAfterItsAnswerEndsTheRunAtOnce) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send(kGreeting);
    d.ReadCommand();
    d.Send("POR1 OK\r\n");
    d.Close();
  });
  EXPECT_EQ(x.run.out, "POR1 OK\r\n");
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAtOnce));
}

TEST(VardexExchange, OnlyBlocksWithin2SecondsOfTheFirstAnswerBlockArePrinted) {
  // Written on the device thread; read only after RunExchange returned, when Finish has joined
  // that thread.
  std::chrono::steady_clock::time_point firstBlockAt;  // the device's; read after it ended
  auto x = RunExchange([&firstBlockAt](DeviceSession& d) {
    d.Send(kGreeting);
    d.ReadCommand();
    firstBlockAt = std::chrono::steady_clock::now();
    d.Send("one\r\n");
    d.Pause(1000);
    // "two" at about 1000 ms is printed; "three" at about 2700 ms falls past the 2000 ms from
    // "one" and is not.
    d.Send("two\r\n");  // does not restart the 2 s
    d.Pause(1700);
    d.Send("three\r\n");
    d.WaitForRunEnd();
  });
  EXPECT_EQ(x.run.out, "one\r\ntwo\r\n");
  // Checked both from the program's start and from the first block, which also separates it from
  // the neighbouring limits under load.
  EXPECT_TRUE(EndedWithin(x.run, {"2 s after the first block", 1900, 2700}));
  EXPECT_TRUE(EndedWithin(x.run, firstBlockAt, e2e::kAnswerLimit));
}

TEST(VardexExchange, AGreetingWithoutPromptEndsWithConnectTimeOutAndSendsNothing) {
  auto x = RunExchange([](DeviceSession& d) {
    // "login" carries neither prompt mark, so the command is never sent and the 5 s connect limit
    // ends the run.
    d.Send("ZORVEL\r\nlogin");
    d.ReadToEnd();
  });
  EXPECT_EQ(x.run.out, "Connect Time Out") << "no line end";
  EXPECT_EQ(x.device.received, "") << "nothing may be sent before the prompt";
  EXPECT_TRUE(EndedWithin(x.run, e2e::kConnectLimit));
}

TEST(VardexExchange, ARefusalEndsTheRunAtOnceWithoutSendingTheCommand) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send("503 Too many users.\r\n");
    d.ReadToEnd();
  });
  // The device's text had a full stop and CRLF; the output has neither, so it is the program's own
  // text.
  EXPECT_EQ(x.run.out, "503 Too many users") << "the tool's own text, no line end";
  EXPECT_EQ(x.device.received, "");
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAtOnce));
}

TEST(VardexExchange, TooInsideTheAnswerEndsItAndThatBlockIsNotPrinted) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send(kGreeting);
    d.ReadCommand();
    d.Send("first\r\n");
    d.Pause(200);
    // "Tool" contains "Too", which counts as a refusal; that block is dropped and the refusal text
    // printed instead.
    d.Send("Tool error\r\n");
    d.WaitForRunEnd();
  });
  EXPECT_EQ(x.run.out, "first\r\n503 Too many users");
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAtOnce));
}

TEST(VardexExchange, APromptOrRefusalSplitAcrossBlocksIsStillFound) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send("ZORVEL\r\nready");
    d.Pause(200);
    d.Send(">");
    d.ReadCommand();
    // "T" is printed as a block of its own; "oo" completes "Too" with the kept "T".
    d.Send("T");
    d.Pause(200);
    d.Send("oo");
    d.WaitForRunEnd();
  });
  EXPECT_EQ(x.run.out, "T503 Too many users");
}

TEST(VardexExchange, ABlockIsPrintedOnlyUpToANulByte) {
  auto x = RunExchange([](DeviceSession& d) {
    d.Send(kGreeting);
    d.ReadCommand();
    // The explicit length 5 keeps the NUL and "cd" in the string sent.
    d.Send(std::string("ab\0cd", 5));
    d.Close();
  });
  EXPECT_EQ(x.run.out, "ab");
}

TEST(VardexExchange, ACommandWithBlanksIsSentAsOneArgument) {
  auto x = RunExchange(
      [](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        d.Close();
      },
      {}, "*pass word#SET A B");
  // The command with blanks arrives whole, followed only by CR.
  EXPECT_EQ(x.device.received, "*pass word#SET A B\r");
}

TEST(VardexExchange, AConnectionRefusedAtOnceGivesConnectErrorAndEndsOneSecondAfterIt) {
  std::string out;
  std::chrono::steady_clock::time_point lineAt;
  e2e::RunOptions options;
  // The time of the first CRLF is taken from the output as it comes, so the end can be measured
  // from the line itself.
  options.reader.onChunk = [&](std::string_view chunk) {
    out += chunk;
    if (lineAt == std::chrono::steady_clock::time_point{} && out.ends_with("\r\n"))
      lineAt = std::chrono::steady_clock::now();
  };
  // connect(2) itself fails, as when a local firewall refuses at once.
  auto r = e2e::RunProgram(DENY_SOCKETS_BINARY,
                           {"--connect", VARDEX_BINARY, "127.0.0.1", "23", kCommand}, options);
  EXPECT_EQ(out, "Connect Error\r\n");
  EXPECT_TRUE(EndedCleanly(r));
  EXPECT_EQ(r.err, "") << "the component's own message is not shown";
  // 1450 to 3000 ms from the start: a 500 ms pause before the line and the 1000 ms limit after it,
  // with margin.
  EXPECT_TRUE(EndedWithin(r, {"500 ms pause, then the 1000 ms limit", 1450, 3000}));
  EXPECT_TRUE(EndedWithin(r, lineAt, e2e::kEndAfterConnectError));
}

}  // namespace
