/*
 * Adds up, over each thread in /proc/PID/task, the first field of schedstat and the
 * voluntary_ctxt_switches line of status. A thread whose files cannot be read is skipped. The
 * result is nullopt when the task directory cannot be opened or no thread could be read.
 */
#include "bench/support/ProcSample.h"

#include <dirent.h>

#include <cstdio>
#include <string>

namespace bench {
namespace {

bool ReadSchedstat(const std::string& task, long long& nanoseconds) {
  std::FILE* file = std::fopen((task + "/schedstat").c_str(), "r");
  if (!file) return false;
  const bool read = std::fscanf(file, "%lld", &nanoseconds) == 1;
  std::fclose(file);
  return read;
}

bool ReadVoluntarySwitches(const std::string& task, long long& count) {
  std::FILE* file = std::fopen((task + "/status").c_str(), "r");
  if (!file) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file))
    found = std::sscanf(line, "voluntary_ctxt_switches: %lld", &count) == 1;
  std::fclose(file);
  return found;
}

}  // namespace

std::optional<ProcessTotals> SampleProcess(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return std::nullopt;
  ProcessTotals totals;
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", leaving only thread ids.
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    long long nanoseconds = 0, switches = 0;
    // A thread that exits between readdir and these reads is left out of the sum, so it does not
    // fail the whole sample.
    if (!ReadSchedstat(task, nanoseconds) || !ReadVoluntarySwitches(task, switches)) continue;
    totals.cpuNanoseconds += nanoseconds;
    totals.voluntarySwitches += switches;
    any = true;
  }
  ::closedir(dir);
  if (!any) return std::nullopt;
  return totals;
}

}  // namespace bench
