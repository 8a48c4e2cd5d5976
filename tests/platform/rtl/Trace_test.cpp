#include "platform/rtl/Trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rtl::trace::Masked;
using rtl::trace::RenderData;

TEST(RtlTrace, DataShowsCountHexAndEscapedText) {
  EXPECT_EQ(RenderData("recv", std::string("A\r\n\0\x8E\"\\", 7), ""),
            "recv 7 bytes: 41 0D 0A 00 8E 22 5C \"A\\r\\n\\x00\\x8E\\\"\\\\\"");
  EXPECT_EQ(RenderData("recv", "", ""), "recv 0 bytes: \"\"");
}

TEST(RtlTrace, TheSecretNeverShowsInTextOrHex) {
  const std::string secret = "pa$w0rd";
  std::string line = RenderData("send", "*pa$w0rd#POR1\r" + secret, secret);
  EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_EQ(line.find("70 61 24 77 30 72 64"), std::string::npos) << "its hex: " << line;
  EXPECT_NE(line.find("\"*****#POR1\\r****\""), std::string::npos) << line;
  EXPECT_NE(line.find("(masked)"), std::string::npos) << "says that bytes are hidden";
  EXPECT_EQ(line.substr(0, 15), "send 21 bytes (") << "the count is of the bytes sent";

  EXPECT_EQ(Masked("start \"*pa$w0rd#X\"", secret), "start \"*****#X\"");
  EXPECT_EQ(Masked("pa$w0rdpa$w0rd", secret), "********");
  EXPECT_EQ(Masked("nothing to hide", ""), "nothing to hide");
}

TEST(RtlTrace, ALargeBlockShowsItsEnds) {
  std::string block = std::string(512, 'a') + std::string(10000, 'm') + std::string(512, 'z');
  std::string line = RenderData("recv", block, "");
  EXPECT_EQ(line.rfind("recv 11024 bytes, first and last 512:", 0), 0u) << line.substr(0, 60);
  EXPECT_EQ(line.find('m'), std::string::npos) << "the middle is left out";
  EXPECT_NE(line.find('"' + std::string(512, 'a') + "\" ... \"" + std::string(512, 'z') + '"'),
            std::string::npos);
  EXPECT_LT(line.size(), 5000u) << "bounded, whatever the size of the block";
}

}  // namespace
