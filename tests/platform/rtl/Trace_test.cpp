// The trace's lines for what went over the wire: their form, and that a
// secret shows in none of them, however the peer splits it or the program
// converts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/Trace.h"
#include "platform/rtl/internal/TraceSecrets.h"
#include "platform/rtl/internal/TraceStreams.h"
#include "platform/rtl/internal/TraceText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LiteralKanjiConvert.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/Sjis.h"
#include "tests/support/TempFolder.h"

namespace {

using rtl::trace::detail::DataLines;
using rtl::trace::detail::Line;
using rtl::trace::detail::Secrets;
using rtl::trace::detail::Shown;
using rtl::trace::detail::Streams;

// The lines of the file, a block's lines one by one.
std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> texts;
  for (const Line& line : lines)
    for (std::size_t from = 0;;) {
      std::size_t end = line.text.find('\n', from);
      texts.push_back(line.text.substr(from, end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
  return texts;
}

std::string Joined(const std::vector<Line>& lines) {
  std::string all;
  for (const Line& line : lines) all += line.text + '\n';
  return all;
}

std::vector<std::string> DataLinesOf(std::string_view bytes, bool masked = false) {
  Shown shown;
  shown.Add(bytes);
  shown.masked = masked;
  std::vector<Line> lines;
  DataLines("recv", shown, lines);
  return Texts(lines);
}

TEST(RtlTrace, ADataLineShowsCountHexAndEscapedTextAndAMaskedOneNoCount) {
  EXPECT_EQ(
      DataLinesOf(std::string("A\r\n\0\x8E\"\\", 7)),
      std::vector<std::string>{"recv 7 bytes: 41 0D 0A 00 8E 22 5C \"A\\r\\n\\x00\\x8E\\\"\\\\\""});
  EXPECT_EQ(DataLinesOf("*****#X", true),
            std::vector<std::string>{"recv (masked): 2A 2A 2A 2A 2A 23 58 \"*****#X\""});
  EXPECT_TRUE(DataLinesOf("").empty()) << "nothing shown, no line";
}

// Whole up to 4096 bytes, 512 to a line; by its ends beyond; and every line
// one write's worth, whatever the bytes (8-bit ones take four characters).
TEST(RtlTrace, ABlockIsShownWholeUpTo4096BytesInLinesOf512AndByItsEndsBeyond) {
  struct Case {
    std::size_t size;
    std::size_t lines;
    bool whole;
  } cases[] = {
      {512, 1, true}, {513, 2, true}, {4096, 8, true}, {4097, 1, false}, {65536, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string block =
        std::string(256, 'a') + std::string(c.size - 512, '\xFF') + std::string(256, 'z');
    std::vector<std::string> lines = DataLinesOf(block);
    ASSERT_EQ(lines.size(), c.lines);
    std::string head = "recv " + std::to_string(c.size) + " bytes";
    EXPECT_EQ(lines[0].rfind(head + (c.whole ? ":" : ", first and last 256:"), 0), 0u)
        << lines[0].substr(0, 60);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("recv (continued): ", 0), 0u) << lines[i].substr(0, 60);
    std::string texts;
    for (const std::string& line : lines) {
      EXPECT_LT(line.size() + 20, 4096u) << "one write, with its timestamp and newline";
      texts += line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
    }
    std::string whole, ends;
    rtl::trace::detail::AppendEscaped(whole, block, true);
    rtl::trace::detail::AppendEscaped(ends, block.substr(0, 256), true);
    ends += "\" ... \"";
    rtl::trace::detail::AppendEscaped(ends, block.substr(block.size() - 256), true);
    EXPECT_EQ(texts, c.whole ? whole : ends) << "every byte once, in order";
  }
}

// In the file, the line a secret turns up in loses its count, and only that
// line: each line of a block shown in several keeps its own head. (A byte 0
// is escaped as \x00, which holds the secret "x00".)
TEST(RtlTrace, OnlyTheLineASecretTurnsUpInLosesItsCount) {
  testing_support::TempFolder folder("rtl-trace-lines");
  struct Case {
    std::size_t at;  // where the byte 0 stands in the 600 bytes
    const char* first;
  } cases[] = {{100, "recv (masked): "}, {550, "recv 600 bytes: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const std::string path = (folder.Path() / std::to_string(c.at)).string();
    std::string block(600, 'a');
    block[c.at] = '\0';
    // In a child: the trace is the process's own, started once.
    ASSERT_EQ(testing_support::RunInChild([&] {
                if (!rtl::trace::Start(path)) return "no trace file";
                rtl::trace::Hide("x00");
                rtl::trace::Received("recv", block, block);
                rtl::trace::Finish("test");
                return "";
              }),
              "");
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(line.find("x00"), std::string::npos) << line;
      lines.push_back(line.substr(line.find(' ') + 1));  // behind the timestamp
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(c.first, 0), 0u) << lines[0].substr(0, 40);
    EXPECT_EQ(lines[1].rfind("recv (continued): ", 0), 0u) << lines[1].substr(0, 40);
  }
}

TEST(RtlTrace, EscapingLeavesOnePlainAsciiLine) {
  std::string out;
  rtl::trace::detail::AppendEscaped(out, "a\nb\x1B\x7F\xFF\\\"", false);
  EXPECT_EQ(out, "a\\nb\\x1B\\x7F\\xFF\\\\\"");
}

// A block as it came and as the program converted it.
struct Block {
  std::string raw, converted;
};
using Echo = std::vector<Block>;

std::vector<Block> Plain(const std::vector<std::string>& parts) {
  std::vector<Block> blocks;
  for (const std::string& p : parts) blocks.push_back({p, p});
  return blocks;
}

// The device echoing the command in blocks of every shape: whole, cut at
// every offset, a byte at a time.
std::vector<std::pair<std::string, Echo>> PlainEchoes(const std::string& password) {
  const std::string echo = "login: *" + password + "#POR1\r\nOK\r\n";
  std::vector<std::pair<std::string, Echo>> echoes = {{"whole", Plain({echo})}};
  for (std::size_t cut = 1; cut < echo.size(); ++cut)
    echoes.push_back(
        {"cut at " + std::to_string(cut), Plain({echo.substr(0, cut), echo.substr(cut)})});
  std::vector<std::string> bytes;
  for (char c : echo) bytes.emplace_back(1, c);
  echoes.push_back({"a byte at a time", Plain(bytes)});
  return echoes;
}

std::vector<Line> Traced(const std::string& password, const Echo& echo) {
  Secrets secrets;
  secrets.Add(password);
  Streams streams(secrets);
  std::vector<Line> lines;
  for (const Block& b : echo) streams.Block("recv", b.raw, b.converted, lines);
  streams.EndAll(lines);
  return lines;
}

// Traces `echo` with `password` hidden, and looks for each of `shown` in every form.
void ExpectHidden(const std::string& password, const std::string& how, const Echo& echo,
                  const std::vector<std::string>& shown) {
  std::vector<Line> lines = Traced(password, echo);
  for (const std::string& form : shown)
    if (auto found = testing_support::FindSecret(Texts(lines), form))
      ADD_FAILURE() << how << ": the password shows as \"" << testing_support::Hex(*found)
                    << "\" in\n"
                    << Joined(lines);
}

void ExpectHidden(const std::string& password, const std::string& how, const Echo& echo) {
  ExpectHidden(password, how, echo, {password});
}

TEST(RtlTrace, APasswordShowsInNoFormHoweverTheEchoIsCut) {
  const std::vector<std::string> passwords = {
      "pa\"ss",
      "pa\\ss",
      "pa\tss",
      "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68",  // パスワード, Shift_JIS
      "\xE3\x83\x91\xE3\x82\xB9",                  // パス, UTF-8
      "%s%n",
      "\xAF",  // one byte
      "aab",   // its own border: a mismatch falls back to a shorter beginning
      testing_support::LongSecret()};
  for (const std::string& password : passwords)
    for (const auto& [how, echo] : PlainEchoes(password)) ExpectHidden(password, how, echo);
}

// A password that shows only once converted: its raw bytes are that
// password in another form, so the raw line is left out.
TEST(RtlTrace, APasswordInAnotherFormShowsNeitherConvertedNorRaw) {
  const std::string sjis = "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68";  // パスワード
  const std::string euc = "\xA5\xD1\xA5\xB9\xA5\xEF\xA1\xBC\xA5\xC9";
  const std::string jis = "\x1B$B%Q%9%o!<%I\x1B(B";
  const std::string ascii = "secretpw";
  struct Case {
    const char* how;
    std::string password;
    std::string rawForm;  // the password as the raw bytes hold it
    Echo echo;
  } cases[] = {
      {"an escape sequence inside",
       ascii,
       "secr\x1B(Betpw",
       {{"pw=secr\x1B(Betpw\r\n", "pw=secretpw\r\n"}}},
      {"an escape sequence inside, cut at it",
       ascii,
       "secr\x1B(Betpw",
       {{"pw=secr", "pw=secr"}, {"\x1B(Betpw\r\n", "etpw\r\n"}}},
      {"as EUC-JP", sjis, euc, {{"pw=" + euc + "\r\n", "pw=" + sjis + "\r\n"}}},
      {"as EUC-JP, cut inside",
       sjis,
       euc,
       {{"pw=" + euc.substr(0, 4), "pw=" + sjis.substr(0, 4)},
        {euc.substr(4) + "\r\n", sjis.substr(4) + "\r\n"}}},
      // Cut inside a character, each block is taken as Shift_JIS and left
      // as it is: only the raw bytes, joined, hold the EUC-JP form.
      {"as EUC-JP, cut inside a character",
       sjis,
       euc,
       {{"pw=" + euc.substr(0, 3), "pw=" + euc.substr(0, 3)},
        {euc.substr(3) + "\r\n", euc.substr(3) + "\r\n"}}},
      {"as JIS", sjis, jis, {{"pw=" + jis + "\r\n", "pw=" + sjis + "\r\n"}}},
  };
  for (const Case& c : cases) ExpectHidden(c.password, c.how, c.echo, {c.password, c.rawForm});
}

// The conversion as the program does it, block after block from a fresh
// state: here the plain one in the test tree.
Echo Converted(const std::vector<std::string>& blocks) {
  testing_support::LiteralKanjiConvert convert;
  Echo echo;
  for (const std::string& b : blocks) echo.push_back({b, convert.ConvertKanjiCode(b)});
  return echo;
}

// A password echoed as it is, in a block the conversion changes: what the
// conversion makes of it is a form of the password too, so a block whose
// raw bytes hold part of it shows no converted text.
TEST(RtlTrace, ABlockWhoseRawBytesHoldThePasswordShowsNoConvertedText) {
  const std::string kana = "\xB1\xB2\xB3\xB4";  // ｱｲｳｴ, Shift_JIS half-width katakana
  struct Case {
    const char* how;
    std::string password;
    std::vector<std::string> blocks;
    std::size_t block, at;  // where the password stands in the raw blocks
  } cases[] = {
      {"half-width katakana, re-coded as EUC-JP", kana, {"*" + kana + "#POR1\r\n"}, 0, 1},
      {"half-width katakana, bit 7 dropped as JIS",
       kana,
       {"login\r\n*" + kana + "#POR1\r\n"},
       0,
       8},
      {"after a JIS shift an earlier block left open",
       "secretpw",
       {"\x1B$B%Q", "*secretpw#POR1\r\n"},
       1,
       1},
      {"after SO", "S3CR3T-PW", {"\x0E*S3CR3T-PW#POR1\r\n"}, 0, 2},
      {"SO in the block before", "S3CR3T-PW", {"abc\x0E", "S3CR3T-PW#POR1\r\n"}, 1, 0},
      {"a 0xFF inside", "sec\xFFpw", {"*sec\xFFpw#POR1\r\n"}, 0, 1},
      {"a 0xFF inside, after a line", "sec\xFFpw", {"a\r\n*sec\xFFpw#POR1\r\n"}, 0, 4},
  };
  for (const Case& c : cases) {
    Echo echo = Converted(c.blocks);
    // Every cut of the block that holds the password, too.
    std::vector<std::pair<std::string, Echo>> shapes = {{"whole", echo}};
    const std::string& holding = c.blocks[c.block];
    for (std::size_t cut = 1; cut < holding.size(); ++cut) {
      std::vector<std::string> blocks(c.blocks.begin(), c.blocks.begin() + c.block);
      blocks.push_back(holding.substr(0, cut));
      blocks.push_back(holding.substr(cut));
      blocks.insert(blocks.end(), c.blocks.begin() + c.block + 1, c.blocks.end());
      shapes.push_back({"cut at " + std::to_string(cut), Converted(blocks)});
    }
    std::string form = echo[c.block].converted.substr(c.at, c.password.size());
    ASSERT_NE(form, c.password) << c.how << ": the conversion changes it";
    for (const auto& [shape, e] : shapes)
      ExpectHidden(c.password, std::string(c.how) + ", " + shape, e, {c.password, form});
  }
}

// The converted text of a block whose raw bytes hold the password ends in
// what could begin it, so that end waits for the next block: it still
// belongs to the block that held the password, and never shows.
TEST(RtlTrace, TheConvertedEndOfABlockThatHeldThePasswordNeverShows) {
  std::vector<Line> lines =
      Traced("abc", {{"abc", "Xab"}, {"ZZ", "YY"}, {"plain\r\n", "plain\r\n"}});
  for (const Line& line : lines) {
    if (line.text.rfind("converted", 0) == 0) {
      EXPECT_EQ(line.text.find("ab"), std::string::npos) << Joined(lines);
    }
  }
}

// The same echo, a byte at a time, of passwords of three lengths: the lines
// are the same, so no count and no number of lines tells the length.
TEST(RtlTrace, NothingTellsThePasswordsLength) {
  std::vector<std::vector<std::string>> traces;
  for (const std::string& password :
       {std::string("ab"), std::string("abcdefgh"), testing_support::LongSecret()}) {
    std::vector<std::string> bytes;
    for (char c : "login: *" + password + "#POR1\r\nOK\r\n") bytes.emplace_back(1, c);
    traces.push_back(Texts(Traced(password, Plain(bytes))));
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(traces[0], traces[2]);
}

TEST(RtlTrace, BlocksComeOutAtOnceButForAnEndThatCouldBeginASecret) {
  Secrets secrets;
  secrets.Add("secret");
  Streams streams(secrets);
  std::vector<Line> lines;
  streams.Block("recv", "hello\r\n", "hello\r\n", lines);
  ASSERT_EQ(lines.size(), 1u) << "nothing of a secret at its end: written at once";
  streams.Block("recv", "pw=sec", "pw=sec", lines);
  ASSERT_EQ(lines.size(), 2u) << "all but the end that may begin the secret";
  EXPECT_EQ(lines[1].text, "recv 3 bytes: 70 77 3D \"pw=\"");
  streams.Block("send", "x", "x", lines);
  EXPECT_EQ(lines.size(), 3u) << "another stream is not held with it";
  streams.Block("recv", "ond\r\n", "ond\r\n", lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].text, "recv 8 bytes: 73 65 63 6F 6E 64 0D 0A \"second\\r\\n\"")
      << "no secret after all: shown as it is";
  streams.Block("recv", "sec", "sec", lines);
  streams.End("recv", lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].text, "recv (masked): 2A 2A 2A 2A \"****\"")
      << "an unfinished secret is hidden";
}

// A device whose every block ends with the start of the password: each
// block's line still comes out with the block, the end alone waiting.
TEST(RtlTrace, WhatIsHeldBackIsBounded) {
  Secrets secrets;
  secrets.Add("secret");
  Streams streams(secrets);
  std::vector<Line> lines;
  for (int i = 0; i < 50; ++i) {
    std::string block = "data " + std::to_string(i) + " sec";
    streams.Block("recv", block, block, lines);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(i + 1)) << "block " << i << " gave no line";
    EXPECT_NE(lines.back().text.find("data " + std::to_string(i)), std::string::npos);
  }
  // A secret longer than what may be held: the part past the cap is left
  // out, never shown, and the rest of it is hidden when it comes.
  const std::string longSecret = testing_support::LongSecret() + testing_support::LongSecret();
  Secrets longOne;
  longOne.Add(longSecret);
  Streams held(longOne);
  lines.clear();
  for (std::size_t at = 0; at < longSecret.size(); at += 100)
    held.Block("recv", longSecret.substr(at, 100), longSecret.substr(at, 100), lines);
  held.Block("recv", "\r\nOK\r\n", "\r\nOK\r\n", lines);
  held.EndAll(lines);
  if (auto form = testing_support::FindSecret(Texts(lines), longSecret.substr(3000, 200)))
    ADD_FAILURE() << "a part of the secret held past the cap shows: " << *form;
  if (auto form =
          testing_support::FindSecret(Texts(lines), longSecret.substr(longSecret.size() - 200)))
    ADD_FAILURE() << "the rest of the secret after the cap shows: " << *form;
}

// Lines of a stream hold, joined, every byte it carried when no secret was
// in it, whichever blocks were converted and which end waited: raw bytes
// are never lost behind converted text.
TEST(RtlTrace, EveryRawByteShowsWhenNoSecretIsInIt) {
  Secrets secrets;
  secrets.Add("secret");
  const std::vector<Echo> streamsOf = {
      {{"\x1B$B%Q\x1B(Bsec", "\x83\x70sec"}, {"ond\r\n", "ond\r\n"}},
      {{"\x1B$B%Q\x1B(Bse", "\x83\x70se"}, {"c", "c"}, {"ond\r\n", "ond\r\n"}},
      {{"se", "se"}, {"\x1B$B%Q\x1B(Bs", "\x83\x70s"}, {"x\r\n", "x\r\n"}},
      {{"\xA5\xD1 se", "\x83\x70 se"}, {"ct", "ct"}},
  };
  for (const Echo& echo : streamsOf) {
    Streams streams(secrets);
    std::vector<Line> lines;
    std::string raw;
    for (const Block& b : echo) {
      streams.Block("recv", b.raw, b.converted, lines);
      raw += b.raw;
    }
    streams.EndAll(lines);
    std::string hex;
    for (const Line& line : lines) {
      if (line.text.rfind("recv ", 0) != 0) continue;
      std::size_t colon = line.text.find(':'), quote = line.text.find('"');
      hex += line.text.substr(colon + 1, quote - colon - 2);
    }
    std::string expected;
    rtl::trace::detail::AppendHex(expected, raw);
    EXPECT_EQ(hex, expected) << Joined(lines);
  }
}

}  // namespace
