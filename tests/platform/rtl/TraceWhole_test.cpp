// The first MiB a run receives is in its trace whole, so the run can be
// played back from it; past that a large block shows by its ends again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/internal/TraceSecrets.h"
#include "platform/rtl/internal/TraceStreams.h"
#include "platform/rtl/internal/TraceWhole.h"

namespace {

using rtl::trace::detail::Line;
using rtl::trace::detail::Secrets;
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

// The bytes the hex of `lines` shows, each line up to its text.
std::string HexBytes(const std::vector<Line>& lines) {
  std::string bytes;
  for (const std::string& text : Texts(lines)) {
    std::size_t at = text.find(':') + 1, end = text.find(" \"");
    for (; at + 3 <= end; at += 3)
      bytes += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
  }
  return bytes;
}

std::string Block(std::size_t size, int seed) {
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
  return block;
}

TEST(RtlTraceWhole, ReceivedBlocksAreWholeUntilAMiBWentAndTheBlockThatPassesItToo) {
  Secrets secrets;
  secrets.Add("secret");
  Streams streams(secrets);
  constexpr std::size_t kBlock = 60000;  // no divisor of a MiB: the 18th passes it
  const std::size_t wholeBlocks = rtl::trace::detail::kWholeRun / kBlock + 1;
  for (std::size_t i = 0; i < wholeBlocks + 2; ++i) {
    SCOPED_TRACE(i);
    std::string block = Block(kBlock, static_cast<int>(i));
    std::vector<Line> lines;
    streams.Block("recv", block, block, lines, 5);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines[0].text.rfind(
            "recv 60000 bytes" + std::string(i < wholeBlocks ? ":" : ", first and last 256:"), 0),
        0u)
        << lines[0].text.substr(0, 40);
    for (const Line& line : lines) EXPECT_EQ(line.at, 5) << "each line carries its block's moment";
    for (const std::string& text : Texts(lines))
      EXPECT_LT(text.size() + 24, 4096u) << "one write, with its timestamp";
    if (i < wholeBlocks) {
      EXPECT_EQ(HexBytes(lines), block) << "every byte, in order";
    }
  }
}

TEST(RtlTraceWhole, WhatIsSentUsesNoneOfIt) {
  Secrets secrets;
  Streams streams(secrets);
  std::string block = Block(5000, 1);
  std::vector<Line> lines;
  streams.Block("send", block, block, lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.rfind("send 5000 bytes, first and last 256:", 0), 0u);
  lines.clear();
  streams.Block("recv", block, block, lines);
  EXPECT_EQ(HexBytes(lines), block);
}

}  // namespace
