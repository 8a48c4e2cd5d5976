/*
 * Forks one spinning child per loop and keeps each child's pid, so that EndAll can kill and then
 * reap them all, either after a failed fork or at destruction.
 */
#include "bench/support/CpuLoad.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bench {

namespace {

[[noreturn]] void Spin() {
  // Ends with the benchmark even if the benchmark ends abnormally.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) asm volatile("" ::: "memory");
}

}  // namespace

CpuLoad::CpuLoad(unsigned loops) {
  for (unsigned i = 0; i < loops; ++i) {
    const pid_t pid = fork();
    if (pid == 0) Spin();
    if (pid < 0) {
      EndAll();
      throw std::runtime_error("cannot start a CPU-bound loop");
    }
    pids_.push_back(pid);
  }
}

CpuLoad::~CpuLoad() { EndAll(); }

void CpuLoad::EndAll() {
  // Every child is killed before any wait begins, so no wait blocks on a child that is still
  // spinning.
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
  for (const pid_t pid : pids_)
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  pids_.clear();
}

}  // namespace bench
