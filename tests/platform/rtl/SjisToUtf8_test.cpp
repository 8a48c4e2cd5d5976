// The built-in tables against the C library's own converter, on every byte
// alone and every two bytes: the terminal shows what iconv would make of the
// same output, stray bytes and split characters included.
#include "platform/rtl/SjisToUtf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "tests/support/Sjis.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// iconv CP932 to UTF-8 over the whole text, a byte it cannot map replaced
// and skipped, a lead byte left at the end replaced.
std::string ByIconv(iconv_t cd, std::string input) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(input.size() * 3 + 3, '\0');
  char* src = input.data();
  std::size_t srcLeft = input.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    const bool atEnd = errno == EINVAL;
    for (char c : kReplacement) *dst++ = c;
    dstLeft -= kReplacement.size();
    if (atEnd) break;
    ++src;
    --srcLeft;
  }
  out.resize(out.size() - dstLeft);
  return out;
}

std::string ByTables(const std::string& input) {
  rtl::SjisToUtf8 converter;
  std::string out = converter.Convert(input);
  return out + converter.Finish();
}

TEST(SjisToUtf8, EveryByteAndEveryTwoBytesConvertAsIconvConvertsThem) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library has no CP932 converter";
  // Every one- and two-byte input; the first few that differ are named.
  int differences = 0;
  for (int first = 0; first < 256; ++first) {
    for (int second = -1; second < 256; ++second) {
      std::string input(1, static_cast<char>(first));
      if (second >= 0) input += static_cast<char>(second);
      if (ByTables(input) == ByIconv(cd, input)) continue;
      if (++differences <= 5)
        ADD_FAILURE() << "bytes " << first << " " << second << ": "
                      << testing_support::Hex(ByTables(input)) << " against "
                      << testing_support::Hex(ByIconv(cd, input));
    }
  }
  EXPECT_EQ(differences, 0);
  iconv_close(cd);
}

TEST(SjisToUtf8, ACharacterSplitBetweenPiecesIsCompletedByTheNext) {
  rtl::SjisToUtf8 converter;
  const std::string text = testing_support::Sjis("あいう OK ｱ");
  std::string got;
  for (char c : text) got += converter.Convert(std::string(1, c));
  EXPECT_FALSE(converter.HasPending());
  EXPECT_EQ(got + converter.Finish(), "あいう OK ｱ");
}

}  // namespace
