// A program run through rss_launcher, which reports the program's own peak
// RSS, processor time, context switches and wall time as wait4 gives them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"
#include "tests/support/Spawn.h"

namespace bench {

// What the launcher tells of one ended program.
struct RunFigures {
  int status = 0;  // as wait4 gives it
  long maxrssKib = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long voluntarySwitches = 0;
  long involuntarySwitches = 0;
  double wallSeconds = 0;  // from the spawn to the end, measured by the launcher

  double CpuSeconds() const { return userSeconds + systemSeconds; }
  bool ExitedWith(int code) const;
};

// One program under the launcher. Dropping an unfinished run kills it.
class MeasuredRun {
 public:
  // argv[0] is a path. `environment` null passes this process's own.
  MeasuredRun(const std::vector<std::string>& argv, const testing_support::Stdio& stdio,
              const std::vector<std::string>* environment = nullptr);
  ~MeasuredRun();
  MeasuredRun(const MeasuredRun&) = delete;
  MeasuredRun& operator=(const MeasuredRun&) = delete;

  // The program's process id, or 0 when the launcher has not told it by `deadline`.
  pid_t ProgramPid(testing_support::SteadyClock::time_point deadline);

  // Waits for the program's end; nullopt (and the program killed) when it
  // has not ended by `deadline` or the launcher failed: Problem() says which.
  std::optional<RunFigures> Finish(testing_support::SteadyClock::time_point deadline);
  const std::string& Problem() const { return problem_; }

  // Readable when the launcher has something to report (the end, mostly).
  int ReportFd() const { return report_.Get(); }

 private:
  bool ReadLine(std::string& line, testing_support::SteadyClock::time_point deadline);
  std::optional<RunFigures> Fail(const char* problem);
  void Kill();

  pid_t launcher_ = -1;
  pid_t program_ = 0;
  testing_support::Fd report_;
  std::string pending_;
  bool ended_ = false;  // the launcher closed its report
  std::string problem_;
};

}  // namespace bench
