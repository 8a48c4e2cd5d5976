// The processor time another process has used so far, from /proc.
#pragma once

#include <sys/types.h>

namespace testing_support {

// User and system seconds of `pid`; 0 when it cannot be read.
double CpuSecondsOf(pid_t pid);

}  // namespace testing_support
