// How the trace finds a secret: every form of it, wherever blocks cut it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/internal/TraceSecrets.h"
#include "tests/support/Sjis.h"

namespace {

// The search that skips to where a form could begin finds what a plain
// search finds, however the text is cut into blocks: every form, a stream
// of random bytes from a small alphabet (so forms overlap and often half
// begin). Forms up to 40 bytes: longer than the 32 the skip looks at; blocks
// up to 40 bytes, and in a third of the rounds up to 400 (the skip's wide
// steps take 64 starts at a time).
TEST(RtlTrace, TheSearchFindsEveryFormAcrossEveryCut) {
  std::mt19937 random(25);
  auto text = [&](std::size_t size, const char* alphabet) {
    std::string t;
    std::uniform_int_distribution<std::size_t> pick(0, std::strlen(alphabet) - 1);
    for (std::size_t i = 0; i < size; ++i) t += alphabet[pick(random)];
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    const char* alphabet = round % 2 ? "ab" : "abcw ";
    std::string form = text(1 + round % 40, alphabet);
    std::string stream = text(1000, alphabet);
    const std::size_t most = round % 3 == 0 ? 400 : 40;
    std::vector<std::size_t> expected, found;
    for (std::size_t at = stream.find(form); at != std::string::npos;
         at = stream.find(form, at + 1))
      expected.push_back(at + form.size());
    rtl::trace::detail::Pattern pattern(form);
    std::uint32_t state = 0;
    for (std::size_t from = 0; from < stream.size();) {
      std::size_t size = std::min<std::size_t>(stream.size() - from, random() % most);
      state = pattern.Scan(std::string_view(stream).substr(from, size), state,
                           [&](std::size_t end) { found.push_back(from + end); });
      from += size;
    }
    ASSERT_EQ(found, expected) << "form \"" << form << "\" in \"" << stream << '"';
  }
}

TEST(RtlTrace, ShiftJisSecretsHaveTheirEucJpAndJisForms) {
  const std::string sjis = testing_support::Sjis("パスワードｱ");
  EXPECT_EQ(rtl::trace::detail::SjisToEuc(sjis), testing_support::Encode("パスワードｱ", "EUC-JP"));
  EXPECT_EQ(rtl::trace::detail::SjisToJis(testing_support::Sjis("パスワード")),
            testing_support::Encode("パスワード", "ISO-2022-JP"));
  EXPECT_EQ(rtl::trace::detail::SjisToEuc("\x81"), "") << "not Shift_JIS: no form";
}

}  // namespace
