// Byte comparisons for assertion messages: where two byte strings first
// differ and a short window of each from there, never the whole of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// Empty when equal; else both lengths, the first differing offset and up to
// 16 bytes of each side from there, in hex.
std::string FirstDifference(std::string_view expected, std::string_view got);

// The message for a difference at `offset`, given the bytes of each side from there.
std::string DifferenceAt(std::uint64_t offset, std::string_view expectedFrom,
                         std::string_view gotFrom);

}  // namespace testing_support
