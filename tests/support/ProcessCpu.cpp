/*
 * Reads a process's user and system clock ticks from /proc/PID/stat and converts them to seconds.
 */
#include "tests/support/ProcessCpu.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testing_support {

double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  if (stat.rfind(')') == std::string::npos) return 0;
  // The command name may hold blanks or ')', so counting starts after the last ')' and its blank,
  // at field 3. Fields 14 and 15 are utime and stime.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoll(field);  // utime, stime
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace testing_support
