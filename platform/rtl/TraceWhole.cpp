/*
 * Grants whole showing to "recv" blocks only, while a shared byte budget lasts.
 */
#include "platform/rtl/internal/TraceWhole.h"

#include <algorithm>

namespace rtl::trace::detail {

bool WholeBudget::Take(std::string_view event, std::size_t size) {
  if (!event.ends_with("recv") || FLeft == 0) return false;
  // Clamped at zero, so a block larger than what is left is still shown whole.
  FLeft -= std::min(FLeft, size);
  return true;
}

}  // namespace rtl::trace::detail
