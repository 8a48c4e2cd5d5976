/*
 * Builds assertion messages for byte mismatches. FirstDifference finds the first unequal offset
 * with std::mismatch and hands the rest of each side to DifferenceAt, which renders both through
 * Window.
 */
#include "tests/support/FirstDifference.h"

#include <algorithm>

#include "tests/support/Sjis.h"

namespace testing_support {
namespace {

constexpr std::size_t kWindow = 16;

std::string Window(std::string_view bytes) {
  return bytes.empty() ? "(end)" : Hex(bytes.substr(0, kWindow));
}

}  // namespace

std::string FirstDifference(std::string_view expected, std::string_view got) {
  if (expected == got) return "";
  // When one side is a prefix of the other, mismatch stops at the shorter end. For example, "ab"
  // against "abc" gives 2, and the expected side shows as "(end)".
  auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first -
      expected.begin());
  return "lengths " + std::to_string(expected.size()) + " and " + std::to_string(got.size()) +
         ", " + DifferenceAt(at, expected.substr(at), got.substr(at));
}

std::string DifferenceAt(std::uint64_t offset, std::string_view expectedFrom,
                         std::string_view gotFrom) {
  return "first difference at offset " + std::to_string(offset) + ": expected " +
         Window(expectedFrom) + ", got " + Window(gotFrom);
}

}  // namespace testing_support
