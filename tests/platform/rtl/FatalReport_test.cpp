/*
 * Checks rtl::FatalReportText, which joins an exception class name, a Shift_JIS line naming the
 * module and the address, a bare LF, and the message with a full stop added only when it does not
 * already end in '.', followed by CR LF. The last test checks that rtl::ModuleName gives the test
 * program's own file name.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/ConsoleMode.h"
#include "tests/support/Sjis.h"

namespace {

using testing_support::Hex;
using testing_support::Sjis;

const void* const kAddress = reinterpret_cast<const void*>(0x4012ABu);

// The address 0x4012AB shows as sixteen zero-padded hex digits, 00000000004012AB; the format line
// ends in LF, the message in CR LF.
std::string Expected(std::string_view message) {
  return "ECommError" + Sjis("がﾓｼﾞｭｰﾙ vardex の 00000000004012AB で発生しました。") + "\n" +
         std::string(message) + "\r\n";
}

TEST(RtlFatalReport, FormatLineThenMessageWithFullStopThenCrLf) {
  std::string message = Sjis("ｿｹｯﾄｴﾗｰ : ﾈｯﾄﾜｰｸｻﾌﾞｼｽﾃﾑが使用不能です");
  std::string report = rtl::FatalReportText("ECommError", "vardex", kAddress, message);
  EXPECT_EQ(report, Expected(message + ".")) << Hex(report);
}

TEST(RtlFatalReport, FullStopOnlyWhereMissing) {
  struct Case {
    std::string message, shown;
  } cases[] = {
      {"", ""},  // an empty message stays empty
      {"ends.", "ends."},
      {"ends!", "ends!."},  // unlike the message box, only "." itself counts
      {"blank ", "blank ."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FatalReportText("ECommError", "vardex", kAddress, c.message), Expected(c.shown))
        << "message \"" << c.message << "\"";
  }
}

TEST(RtlFatalReport, ModuleNameIsTheProgramFileWithoutFolder) {
  EXPECT_EQ(rtl::ModuleName(), "rtl_tests");
}

}  // namespace
