// A vardex trace read back as the run it recorded, and what --replay
// allows beside it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/zorvel-sim/Options.h"
#include "tools/zorvel-sim/Recording.h"
#include "tools/zorvel-sim/TraceReader.h"

namespace {

using zorvel::replay::Block;
using zorvel::replay::DeviceEnd;
using zorvel::replay::ReadTrace;
using zorvel::replay::Recording;

// Every trace must open with this start line (see the case expecting "the start of a vardex
// trace"); the number leading each line is its moment.
const std::string kStart = "0 start \"vardex\" \"127.0.0.1\" \"23\" \"*****#STS\"\n";
// A connect and its outcome with no error; when the outcome reports an error there is nothing to
// replay.
const std::string kConnected =
    "0 connect to 127.0.0.1 port 23\n1 connect outcome socket 1000, no error\n";
// A masked send whose hex and quoted forms agree; it makes the command recorded as masked.
const std::string kSent = "5 send (masked): 2A 2A 2A 2A 2A 23 53 54 53 0D \"*****#STS\\r\"\n";

// On failure the error is already recorded and an empty Recording is returned.
Recording Read(const std::string& trace) {
  std::string error;
  std::optional<Recording> r = ReadTrace(trace, error);
  EXPECT_TRUE(r) << error;
  return r.value_or(Recording{});
}

// Expects the read to fail and returns its message for a prefix comparison.
std::string ErrorOf(const std::string& trace) {
  std::string error;
  EXPECT_FALSE(ReadTrace(trace, error)) << "read as a run";
  return error;
}

// Joining the notes one per line lets each expected phrase be searched for in the whole text.
std::string Notes(const Recording& r) {
  std::string all;
  for (const std::string& note : r.notes) all += note + '\n';
  return all;
}

// Blocks at the send's moment are the greeting's until the send's line, the
// answer's after it; the answer is timed from the send, the greeting from
// the connect, the end from the part it came in.
TEST(ZorvelReplay, BlocksFallBeforeOrAfterTheCommandByMomentAndThenByLine) {
  // The worked moments are: the greeting at 5 - 1 = 4 from the connect outcome, the answers at 0
  // and 300 - 5 = 295 from the send, the end at 400 - 5 = 395, and the run end at 2005 - 1 = 2004.
  Recording r = Read(kStart + kConnected + "5 recv 3 bytes: 41 42 3E \"AB>\"\n5 prompt found\n" +
                     kSent + "5 recv 2 bytes: 4F 4B \"OK\"\n300 recv 1 bytes: 21 \"!\"\n" +
                     "400 close socket 1000, error 10054 (reset by the peer)\n"
                     "2005 time limit: end of the answer\n2005 end, exit code 0\n");
  ASSERT_EQ(r.greeting.size(), 1u);
  EXPECT_EQ(r.greeting[0].Bytes(), "AB>");
  EXPECT_EQ(r.greeting[0].at, 4);
  ASSERT_EQ(r.answer.size(), 2u);
  EXPECT_EQ(r.answer[0].Bytes(), "OK");
  EXPECT_EQ(r.answer[0].at, 0);
  EXPECT_EQ(r.answer[1].at, 295);
  EXPECT_TRUE(r.hasCommand && r.commandMasked);
  EXPECT_EQ(r.command, "*****#STS\r");
  // The close with error 10054 reads as a reset.
  EXPECT_EQ(r.end, DeviceEnd::Reset);
  EXPECT_TRUE(r.endAfterCommand);
  EXPECT_EQ(r.endAt, 395);
  EXPECT_EQ(r.runEnd, 2004);
  EXPECT_TRUE(r.notes.empty()) << Notes(r);
}

// What the trace does not show whole plays as filler of the recorded
// length, and the replay says so: a block by its ends, continued lines left
// out, a block holding the password, a run without its last line.
TEST(ZorvelReplay, WhatTheTraceDoesNotShowIsFilledToItsLengthAndSaid) {
  Recording r = Read(kStart + kConnected +
                     "3 recv 1000 bytes, first and last 2: 41 42 ... 59 5A \"AB\" ... \"YZ\"\n"
                     "4 recv 700 bytes: 61 62 \"ab\"\n"
                     "6 recv (masked): 2A 2A 2A 2A 3E \"****>\"\n"
                     "7 recv (not shown)\n"
                     "8 recv (continued): 63 \"c\"\n");
  ASSERT_EQ(r.greeting.size(), 4u);
  // 1000 bytes less the two shown at each end leaves 996 bytes of '-' filler.
  EXPECT_EQ(r.greeting[0].Bytes(), "AB" + std::string(996, '-') + "YZ");
  EXPECT_EQ(r.greeting[1].Bytes(), "ab" + std::string(698, '-'));
  EXPECT_EQ(r.greeting[2].Bytes(), "****>");
  EXPECT_EQ(r.greeting[3].Bytes(), "c");
  EXPECT_EQ(r.end, DeviceEnd::None);
  const std::string notes = Notes(r);
  for (const char* part : {"shown by their ends", "line 5: 698 bytes of the block are missing",
                           "line 6: a block held the password", "line 7: a block that held",
                           "line 8: the first line of a block is missing", "\"end, exit code\""})
    EXPECT_NE(notes.find(part), std::string::npos) << part << " in\n" << notes;
}

TEST(ZorvelReplay, TheLastRunThatConnectedPlaysAndALongLineIsJoinedAgain) {
  Recording r =
      Read(kStart + kConnected + "2 recv 1 bytes: 41 \"A\"\n3 close socket 1000, no error\n" +
           "3 end, exit code 0\n" + kStart + kConnected +
           "2 recv 2 bytes: 42\n2 (continued)  43 \"BC\"\n9 end, exit code 0\n" +
           "0 start \"vardex\"\n0 end, exit code 0\n");
  ASSERT_EQ(r.greeting.size(), 1u);
  EXPECT_EQ(r.greeting[0].Bytes(), "BC");
  // The played run has no close line, so no device end is recorded.
  EXPECT_EQ(r.end, DeviceEnd::None);
  EXPECT_NE(Notes(r).find("the file holds 3 runs; the one from line 7 plays"), std::string::npos)
      << Notes(r);
}

TEST(ZorvelReplay, ATraceItCannotPlayNamesTheLine) {
  struct Case {
    // Cases, from the top: an empty file, a last line with no newline, a bad moment, a tab, a
    // simulator trace, a missing start line, a non-hex byte, more bytes than counted, a huge
    // count, a failed connect, and no connect at all.
    std::string trace, error;
  } cases[] = {
      {"", "the file is empty, not a vardex trace"},
      {kStart + "12 connect", "line 2 is cut (it has no line end)"},
      {kStart + "x recv\n", "line 2 is not a line of a vardex trace"},
      {kStart + "3 recv\t\n", "line 2 is not a line of a vardex trace"},
      {"0 listening on 127.0.0.1 port 2323\n",
       "line 1: a zorvel-sim trace (the device's side), not a vardex trace"},
      {"0 connect to 127.0.0.1 port 23\n", "line 1 is not the start of a vardex trace"},
      {kStart + kConnected + "3 recv 2 bytes: 4G \"A\"\n",
       "line 4 is not a data line of a vardex trace"},
      {kStart + kConnected + "3 recv 1 bytes: 41 42 \"AB\"\n",
       "line 4 holds more bytes than its block's count"},
      {kStart + kConnected + "3 recv 99999999999 bytes: 41 \"A\"\n",
       "line 4 tells of a block larger"},
      {kStart + "0 connect to 127.0.0.1 port 23\n0 connect outcome socket 1000, error 10061\n",
       "nothing to replay: the run never reached a device (its connect failed, line 3)"},
      {kStart + "0 end, exit code 0\n",
       "nothing to replay: the run made no connection (a usage run)"},
  };
  // Only the prefix is compared, so the detail after it (as in "tells of a block larger") may
  // vary.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(c.trace).substr(0, c.error.size()), c.error) << c.trace;
}

// The mask stands for any password, asterisks around it or not; all else
// is compared byte for byte.
TEST(ZorvelReplay, TheMaskedCommandAcceptsAnyPasswordAndNothingElse) {
  using zorvel::replay::SameCommand;
  // Beyond any password: an empty password ("*#STS\r") does not match, nor does a line without its
  // leading '*', and the command after '#' must match exactly; an unmasked recording needs
  // identical bytes.
  struct Case {
    const char* recorded;
    bool masked;
    const char* received;
    bool same;
  } cases[] = {
      {"*****#STS\r", true, "*password#STS\r", true},
      {"*****#STS\r", true, "*p#STS\r", true},
      {"*****#STS\r", true, "*password#VER\r", false},
      {"*****#STS\r", true, "password#STS\r", false},
      {"*****#STS\r", true, "*#STS\r", false},
      {"*****#STS\r", false, "*pass#STS\r", false},
      {"******#X\r", true, "**pw#X\r", true},
      {"******#X\r", true, "*pw*#X\r", true},
      {"#X\r", false, "#X\r", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameCommand(c.recorded, c.masked, c.received), c.same)
        << c.recorded << " / " << c.received;
}

TEST(ZorvelReplay, DeviceOptionsAreRefusedBesideReplayAndTheServingOnesTaken) {
  // Each device option is refused beside --replay but accepted on its own, so the refusal comes
  // from the pairing and not from the option.
  for (const char* option :
       {"--password=x", "--encoding=jis", "-ejis", "--max-users=2", "-u2", "--greeting=x",
        "--silent", "-s", "--echo", "--close", "--answer-delay=5", "--idle-limit=5"}) {
    std::string error;
    EXPECT_FALSE(zorvel::ParseCommandLine({"--replay=t", option}, error)) << option;
    EXPECT_NE(error.find("cannot be given with --replay"), std::string::npos) << error;
    EXPECT_TRUE(zorvel::ParseCommandLine({option}, error)) << option << ": " << error;
  }
  std::string error;
  // The serving options, --trace among them, are accepted together with --replay, whose value here
  // comes as the next word.
  auto line = zorvel::ParseCommandLine({"--replay", "t", "--port=0", "--bind=127.0.0.2",
                                        "--port-file=p", "--trace=f", "--once", "--background"},
                                       error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->options.replayFile, "t");
}

}  // namespace
