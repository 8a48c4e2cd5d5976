/*
 * Checks sysutils::Format, which fills printf-style directives from a braced argument list. It
 * covers blank padding that never truncates, string arguments inserted as they are, the other
 * directive flags, and an EConvertError whenever a directive and its argument disagree.
 */
#include "platform/sysutils/Format.h"

#include <gtest/gtest.h>

#include "platform/sysutils/Exception.h"

namespace {

TEST(Format, PadsNumbersWithBlanksToTheWidthAndNeverCutsThem) {
  // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int; its 11 characters exceed width 3 and are printed whole.
  struct Case {
    int value;
    const char* expected;
  } cases[] = {
      {7, "[  7]"},     {-1, "[ -1]"},       {0, "[  0]"},
      {123, "[123]"},   {10048, "[10048]"},  {99999, "[99999]"},
      {-2147483647 - 1, "[-2147483648]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sysutils::Format("[%3d]", {c.value}), c.expected) << c.value;
}

TEST(Format, StringsAreArgumentsSoTheirPercentSignsPassUnchanged) {
  EXPECT_EQ(sysutils::Format("lead : %s", {"100% %s %d"}), "lead : 100% %s %d");
  EXPECT_EQ(sysutils::Format("%s", {std::string("a\0b", 3)}), std::string("a\0b", 3));
  EXPECT_EQ(sysutils::Format("50%% %s", {"x"}), "50% x");
}

TEST(Format, OtherDirectives) {
  // -1 through %u comes out as 2^32 - 1, %x gives upper-case hex, %.3d pads with zeros and %-4d
  // pads on the right.
  EXPECT_EQ(sysutils::Format("%-4d|%.3d|%x|%u", {7, 5, 255, -1}), "7   |005|FF|4294967295");
  EXPECT_EQ(sysutils::Format("%.2s", {"abc"}), "ab");
  std::string pointer = sysutils::Format("%p", {static_cast<const void*>(nullptr)});
  // Two hex digits per pointer byte, so 16 zeros where pointers are 8 bytes.
  EXPECT_EQ(pointer, std::string(2 * sizeof(void*), '0'));
}

TEST(Format, ADirectiveThatDoesNotFitItsArgumentRaises) {
  EXPECT_THROW(sysutils::Format("%d", {"text"}), sysutils::EConvertError);
  EXPECT_THROW(sysutils::Format("%s", {1}), sysutils::EConvertError);
  EXPECT_THROW(sysutils::Format("%s %s", {"one"}), sysutils::EConvertError);
  // A lone '%' is an unfinished directive.
  EXPECT_THROW(sysutils::Format("%", {1}), sysutils::EConvertError);
}

}  // namespace
