// CPU-bound loops beside a benchmark, so that its figures can be taken on a
// busy machine as well as on a quiet one: each loop is a child process that
// spins until it is ended, by its process id, when the load goes out of scope.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

class CpuLoad {
 public:
  // Starts `loops` children; throws std::runtime_error when one cannot start
  // (those started are ended first).
  explicit CpuLoad(unsigned loops);
  ~CpuLoad();
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

  const std::vector<pid_t>& Pids() const { return pids_; }

 private:
  void EndAll();

  std::vector<pid_t> pids_;
};

}  // namespace bench
