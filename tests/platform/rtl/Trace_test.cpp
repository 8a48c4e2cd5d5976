// The trace's lines for what went over the wire: their form, and that a
// secret shows in none of them, however the peer splits or converts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/internal/TraceSecrets.h"
#include "platform/rtl/internal/TraceStreams.h"
#include "platform/rtl/internal/TraceText.h"
#include "tests/support/SecretSearch.h"

namespace {

using rtl::trace::detail::DataLine;
using rtl::trace::detail::Secrets;
using rtl::trace::detail::Streams;

TEST(RtlTrace, ADataLineShowsCountHexAndEscapedTextAndAMaskedOneNoCount) {
  EXPECT_EQ(DataLine("recv", std::string("A\r\n\0\x8E\"\\", 7), false, 1),
            "recv 7 bytes: 41 0D 0A 00 8E 22 5C \"A\\r\\n\\x00\\x8E\\\"\\\\\"");
  EXPECT_EQ(DataLine("recv", "", false, 1), "recv 0 bytes: \"\"");
  EXPECT_EQ(DataLine("send", "*****#X", true, 1),
            "send (masked): 2A 2A 2A 2A 2A 23 58 \"*****#X\"");
  EXPECT_EQ(DataLine("recv", "ab", false, 3), "recv 2 bytes in 3 blocks: 61 62 \"ab\"");
}

TEST(RtlTrace, ABlockIsShownWholeUpTo4096BytesAndByItsEndsBeyond) {
  struct Case {
    std::size_t size;
    bool whole;
  } cases[] = {{4095, true}, {4096, true}, {4097, false}, {11024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string block =
        std::string(512, 'a') + std::string(c.size - 1024, 'm') + std::string(512, 'z');
    std::string line = DataLine("recv", block, false, 1);
    std::string head = "recv " + std::to_string(c.size) + " bytes";
    EXPECT_EQ(line.rfind(head + (c.whole ? ":" : ", first and last 512:"), 0), 0u)
        << line.substr(0, 60);
    EXPECT_EQ(line.find('m') != std::string::npos, c.whole) << "the middle shows only when whole";
    EXPECT_NE(line.find('"' + std::string(512, 'a')), std::string::npos);
    EXPECT_NE(line.find(std::string(512, 'z') + '"'), std::string::npos);
    if (!c.whole) {
      EXPECT_LT(line.size(), 5000u) << "bounded, whatever the size of the block";
    }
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

// Traces `echo` with `password` hidden, and looks for `shown` in every form.
void ExpectHidden(const std::string& password, const std::string& how, const Echo& echo,
                  const std::string& shown) {
  Secrets secrets;
  secrets.Add(password);
  Streams streams(secrets);
  std::vector<std::string> lines;
  for (const Block& b : echo) streams.Block("recv", b.raw, b.converted, lines);
  streams.EndAll(lines);
  if (auto form = testing_support::FindSecret(lines, shown)) {
    std::string all;
    for (const std::string& line : lines) all += line + '\n';
    ADD_FAILURE() << how << ": the password shows as \"" << *form << "\" in\n" << all;
  }
}

void ExpectHidden(const std::string& password, const std::string& how, const Echo& echo) {
  ExpectHidden(password, how, echo, password);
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
      {"as JIS", sjis, jis, {{"pw=" + jis + "\r\n", "pw=" + sjis + "\r\n"}}},
  };
  for (const Case& c : cases) {
    ExpectHidden(c.password, c.how, c.echo);
    ExpectHidden(c.password, std::string(c.how) + ", raw form", c.echo, c.rawForm);
  }
}

TEST(RtlTrace, BlocksComeOutAtOnceWhenNoSecretCanBeginAtTheirEnd) {
  Secrets secrets;
  secrets.Add("secret");
  Streams streams(secrets);
  std::vector<std::string> lines;
  streams.Block("recv", "hello\r\n", "hello\r\n", lines);
  EXPECT_EQ(lines.size(), 1u) << "nothing of a secret at its end: written at once";
  streams.Block("recv", "pw=sec", "pw=sec", lines);
  EXPECT_EQ(lines.size(), 1u) << "held: the next block may complete the secret";
  streams.Block("send", "x", "x", lines);
  EXPECT_EQ(lines.size(), 2u) << "another stream is not held with it";
  streams.Block("recv", "ond\r\n", "ond\r\n", lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "recv 11 bytes in 2 blocks: 70 77 3D 73 65 63 6F 6E 64 0D 0A \"pw=second\\r\\n\"")
      << "no secret after all: shown as it is";
  streams.Block("recv", "sec", "sec", lines);
  streams.End("recv", lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "recv (masked): 2A 2A 2A 2A \"****\"") << "an unfinished secret is hidden";
}

}  // namespace
