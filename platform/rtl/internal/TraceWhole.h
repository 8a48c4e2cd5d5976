// How much of what a run receives the trace shows whole: every byte of the
// first kWholeRun received, so a run can be played back from its trace; past
// that only blocks up to kWholeLimit, larger ones by their ends. Internal to
// the run-time library.
#pragma once

#include <cstddef>
#include <string_view>

namespace rtl::trace::detail {

// Received bytes shown whole, at the start of a run. A block that begins
// inside it is shown whole to its end, so the whole part may pass it by one
// block (the program's read size).
inline constexpr std::size_t kWholeRun = 1024 * 1024;

class WholeBudget {
 public:
  // Whether the block of `event` ("recv", "fd 5 recv", "send") that shows
  // `size` bytes goes whole past kWholeLimit; a received one uses the budget.
  bool Take(std::string_view event, std::size_t size);

 private:
  std::size_t FLeft = kWholeRun;
};

}  // namespace rtl::trace::detail
