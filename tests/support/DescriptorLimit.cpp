#include "tests/support/DescriptorLimit.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

DescriptorsExhausted::DescriptorsExhausted() {
  if (::getrlimit(RLIMIT_NOFILE, &FSaved) != 0) return;
  // The lowest free number: every descriptor below it is in use, so a limit
  // there leaves no room for a new one.
  int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowestFree < 0) return;
  ::close(lowestFree);
  rlimit lowered = FSaved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  FHolds = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

void DescriptorsExhausted::Lift() {
  if (!FHolds) return;
  ::setrlimit(RLIMIT_NOFILE, &FSaved);
  FHolds = false;
}

}  // namespace testing_support
