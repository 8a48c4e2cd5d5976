// VARDEX_TRACE is an observer: whatever its file does (a FIFO without a
// reader, a reader that stops reading, a tight descriptor limit), the run
// prints, ends and exits as it would untraced; its lines stay one plain line
// each whatever comes from outside; and the password shows in none of them,
// however the device echoes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/LiteralKanjiConvert.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/Sjis.h"
#include "tests/support/TempFolder.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::EndedWithin;
using e2e::Exchange;
using e2e::FakeDevice;
using testing_support::FindSecret;
using testing_support::Lines;
using testing_support::ReadWholeFile;
using testing_support::TempFolder;

// vardex against a device playing `script`, with VARDEX_TRACE=`trace` (none
// when empty), under `ulimit -n` `fdLimit` when it is not 0.
Exchange RunTraced(FakeDevice::Script script, const std::string& trace, int fdLimit = 0,
                   const std::string& command = e2e::kCommand) {
  FakeDevice device(std::move(script));
  // Descriptors the test runner left open would count against the limit.
  std::string setup = fdLimit > 0 ? "for f in /proc/$$/fd/*; do n=${f##*/}; "
                                    "[ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; ulimit -n " +
                                        std::to_string(fdLimit) + "; "
                                  : "";
  Exchange x;
  x.run = e2e::RunProgram("/bin/bash",
                          {"-c", setup + "exec env \"VARDEX_TRACE=$0\" \"$@\"", trace,
                           VARDEX_BINARY, "127.0.0.1", device.Port(), command},
                          e2e::RunOptions{e2e::StdoutTo::Pipe, {}, 10000});
  x.device = device.Finish();
  return x;
}

void AnswerOnce(DeviceSession& d) {
  d.Send(e2e::kGreeting);
  d.ReadCommand();
  d.Send("POR1 OK\r\n");
  d.WaitForRunEnd();
}

class TraceObserver : public ::testing::Test {
 protected:
  std::string Fifo() {
    std::string path = folder + "/fifo";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  TempFolder scratch{"vardex-trace"};
  const std::string folder = scratch.Path().string();
};

TEST_F(TraceObserver, AFifoWithoutAReaderLeavesTheRunUntracedWithOneLineOnStandardError) {
  std::string fifo = Fifo();
  Exchange x = RunTraced(AnswerOnce, fifo);
  EXPECT_EQ(x.run.out, "POR1 OK\r\n");
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAnswerWindow)) << "the open must not wait for a reader";
  EXPECT_EQ(x.run.err.rfind("vardex: trace file " + fifo + " cannot be opened: ", 0), 0u)
      << x.run.err;
  EXPECT_EQ(std::count(x.run.err.begin(), x.run.err.end(), '\n'), 1) << x.run.err;
}

// 4 MiB of answer make far more trace than a pipe holds; the reader never
// reads. The lines that cannot go at once are left out and counted.
TEST_F(TraceObserver, AFifoWhoseReaderStopsReadingHoldsNothingBack) {
  std::string fifo = Fifo();
  testing_support::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.Get(), 0);
  const std::string chunk(65536, 'a');
  constexpr int kChunks = 64;
  Exchange x = RunTraced(
      [&](DeviceSession& d) {
        d.Send(e2e::kGreeting);
        d.ReadCommand();
        for (int i = 0; i < kChunks; ++i) d.Send(chunk);
        d.Close();
      },
      fifo);
  EXPECT_EQ(x.run.outBytes, chunk.size() * kChunks) << "every byte of the answer";
  EXPECT_TRUE(EndedCleanly(x.run));
  EXPECT_TRUE(EndedWithin(x.run, e2e::kAtOnce)) << "the device's close ends it at once";
  EXPECT_TRUE(std::regex_search(
      x.run.err, std::regex("^vardex: [0-9]+ trace lines could not be written at once")))
      << x.run.err;
}

// Under `ulimit -n 4` the run has one descriptor beside the standard ones,
// and needs it for its socket: the trace must not take it.
TEST_F(TraceObserver, ATightDescriptorLimitGivesTracedAndUntracedRunsTheSameOutcome) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own at the start";
#endif
  Exchange plain = RunTraced(AnswerOnce, "", 4);
  Exchange traced = RunTraced(AnswerOnce, folder + "/trace", 4);
  for (const Exchange* x : {&plain, &traced}) {
    EXPECT_EQ(x->run.out, "POR1 OK\r\n") << x->run.err;
    EXPECT_TRUE(EndedCleanly(x->run));
    EXPECT_TRUE(EndedWithin(x->run, e2e::kAnswerWindow));
  }
  EXPECT_NE(ReadWholeFile(folder + "/trace").find(" start "), std::string::npos)
      << "traced as far as descriptors allowed";
}

// An address holding a line end and 8-bit bytes cannot forge lines.
TEST_F(TraceObserver, EveryLineIsOnePlainLineWhateverTheArgumentsHold) {
  const std::string trace = folder + "/trace";
  const std::string address = "127.0.0.1\n0 end, exit code 0\x83\x81\x7F";
  // connect(2) itself fails: nothing goes out, the run prints "Connect Error".
  e2e::RunResult r =
      e2e::RunProgram("/usr/bin/env", {"VARDEX_TRACE=" + trace, DENY_SOCKETS_BINARY, "--connect",
                                       VARDEX_BINARY, address, "23", e2e::kCommand});
  EXPECT_EQ(r.out, "Connect Error\r\n");
  EXPECT_TRUE(EndedCleanly(r));
  std::vector<std::string> lines = Lines(ReadWholeFile(trace));
  ASSERT_FALSE(lines.empty());
  int ends = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+ [\\x20-\\x7E]+"))) << line;
    ends += std::regex_match(line, std::regex("[0-9]+ end, exit code .*"));
  }
  EXPECT_EQ(ends, 1) << "exactly one end line, the program's own";
}

struct Password {
  const char* name;
  std::string bytes;
};

// How the device echoes the command (the blocks `pauseMs` apart), and the
// form the password takes in those raw bytes.
struct Echo {
  const char* name;
  std::vector<std::string> blocks;
  std::string rawForm;
  int pauseMs = 0;
  bool printed = true;  // whether vardex prints the password (cut inside a character, it does not)
};

std::vector<Echo> EchoesOf(const std::string& password) {
  const std::string command = "*" + password + "#POR1\r";
  std::vector<std::string> bytes;
  for (char c : command) bytes.emplace_back(1, c);
  std::vector<Echo> echoes = {{"whole", {command + "\n"}, password},
                              {"a byte at a time", bytes, password}};
  bool ascii = std::all_of(password.begin(), password.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && password.size() > 1) {
    // Escape sequences inside the password, which the conversion drops.
    std::string half = password.substr(0, password.size() / 2);
    std::string rest = password.substr(password.size() / 2);
    std::string raw = "\x1B(B*" + half + "\x1B(B" + rest + "#POR1\r\n";
    echoes.push_back({"with ESC ( B inside", {raw}, half + "\x1B(B" + rest});
  }
  return echoes;
}

TEST(TraceObserverPasswords, APasswordShowsInNoFormHoweverTheDeviceEchoesIt) {
  const std::string sjis = testing_support::Sjis("パスワード");
  const std::vector<Password> passwords = {
      {"quote", "pa\"ss"}, {"backslash", "pa\\ss"},
      {"TAB", "pa\tss"},   {"Shift_JIS", sjis},
      {"UTF-8", "パス"},   {"printf", "%s%n"},
      {"one byte", "Z"},   {"4000 bytes", testing_support::LongSecret()},
  };
  struct Run {
    Password password;
    Echo echo;
  };
  std::vector<Run> runs;
  for (const Password& p : passwords)
    for (const Echo& e : EchoesOf(p.bytes)) runs.push_back({p, e});
  // The Shift_JIS password echoed as EUC-JP and as JIS: converted back, it
  // is the password; raw, it is the password in another form.
  const std::string euc = testing_support::Encode("パスワード", "EUC-JP");
  const std::string jis = testing_support::Encode("パスワード", "ISO-2022-JP");
  runs.push_back({passwords[3], {"as EUC-JP", {"\xA4\xA2*" + euc + "#POR1\r\n"}, euc}});
  runs.push_back({passwords[3], {"as JIS", {"*" + jis + "#POR1\r\n"}, jis}});
  // Cut inside a character, 300 ms apart: each block is taken as Shift_JIS
  // and left as it is, so only the raw bytes hold the EUC-JP form.
  runs.push_back({passwords[3],
                  {"as EUC-JP cut inside a character, 300 ms apart",
                   {"*" + euc.substr(0, 3), euc.substr(3) + "#POR1\r\n"},
                   euc,
                   300,
                   false}});

  TempFolder scratch("vardex-trace");
  auto results = e2e::RunConcurrently(runs.size(), 8, [&](std::size_t i) {
    const Run& r = runs[i];
    return RunTraced(
        [&r](DeviceSession& d) {
          d.Send(e2e::kGreeting);
          d.ReadCommand();
          for (const std::string& block : r.echo.blocks) {
            d.Send(block);
            if (r.echo.pauseMs > 0) d.Pause(r.echo.pauseMs);
          }
          d.Close();
        },
        (scratch.Path() / std::to_string(i)).string(), 0, "*" + r.password.bytes + "#POR1");
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::string(runs[i].password.name) + ", echoed " + runs[i].echo.name);
    EXPECT_TRUE(EndedCleanly(results[i].run));
    if (runs[i].echo.printed) {
      EXPECT_NE(results[i].run.out.find(runs[i].password.bytes), std::string::npos)
          << "the echo, converted, reached standard output: "
          << testing_support::Hex(results[i].run.out.substr(0, 80));
    }
    std::vector<std::string> lines = Lines(ReadWholeFile(scratch.Path() / std::to_string(i)));
    EXPECT_GE(lines.size(), 5u) << "a trace of the whole run";
    for (const std::string& secret : {runs[i].password.bytes, runs[i].echo.rawForm})
      if (auto form = FindSecret(lines, secret))
        ADD_FAILURE() << "the password shows as \"" << *form << "\"";
  }
}

// The password echoed as it is, in a block that vardex's conversion
// changes: what the conversion makes of it (re-coded as EUC-JP, as kanji
// pairs after a JIS shift left open, bit 7 set after SO, a byte with one bit
// changed) is the password in another form, and shows in no line either.
TEST(TraceObserverPasswords, WhatTheConversionMakesOfAnEchoedPasswordShowsNowhere) {
  const std::string kana = "\xB1\xB2\xB3\xB4";  // ｱｲｳｴ, Shift_JIS half-width katakana
  struct Case {
    const char* name;
    std::string password;
    std::vector<std::string> blocks;
    std::size_t block, at;  // where the password stands in the blocks
  } cases[] = {
      {"half-width katakana, taken as EUC-JP", kana, {"*" + kana + "#POR1\r\n"}, 0, 1},
      {"half-width katakana after a line, taken as JIS",
       kana,
       {"OK\r\n*" + kana + "#POR1\r\n"},
       0,
       5},
      {"after a JIS shift an earlier block left open",
       "secretpw",
       {"\x1B$B%Q", "*secretpw#POR1\r\n"},
       1,
       1},
      {"after SO", "S3CR3T-PW", {"\x0E*S3CR3T-PW#POR1\r\n"}, 0, 2},
      {"with a 0xFF inside", "sec\xFFpw", {"OK\r\n*sec\xFFpw#POR1\r\n"}, 0, 5},
  };
  testing_support::TempFolder scratch("vardex-trace");
  const std::size_t count = std::size(cases);
  auto results = e2e::RunConcurrently(count, 5, [&](std::size_t i) {
    const Case& c = cases[i];
    return RunTraced(
        [&c](DeviceSession& d) {
          d.Send(e2e::kGreeting);
          d.ReadCommand();
          for (const std::string& block : c.blocks) {
            d.Send(block);
            d.Pause(300);  // each block a block of its own
          }
          d.Close();
        },
        (scratch.Path() / std::to_string(i)).string(), 0, "*" + c.password + "#POR1");
  });
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    testing_support::LiteralKanjiConvert convert;
    convert.ConvertKanjiCode(e2e::kGreeting);
    std::string converted;
    for (std::size_t b = 0; b <= c.block; ++b) converted = convert.ConvertKanjiCode(c.blocks[b]);
    const std::string form = converted.substr(c.at, c.password.size());
    ASSERT_NE(form, c.password) << "the conversion changes it";
    EXPECT_TRUE(EndedCleanly(results[i].run));
    EXPECT_NE(results[i].run.out.find(form), std::string::npos)
        << "vardex printed the converted form: " << testing_support::Hex(results[i].run.out);
    std::vector<std::string> lines = Lines(ReadWholeFile(scratch.Path() / std::to_string(i)));
    for (const std::string& secret : {c.password, form})
      if (auto found = FindSecret(lines, secret))
        ADD_FAILURE() << "the password shows as \"" << testing_support::Hex(*found) << "\"";
  }
}

}  // namespace
