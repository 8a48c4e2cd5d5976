/*
 * Measures what a run costs while it waits on a device that accepts and never speaks. A loopback
 * listener plays the device; after its accept the vardex process is sampled at the connect, 1 s
 * later and 4 s later, and its final figures minus those samples give CPU and voluntary switches
 * over the whole wait and over the quiet middle. A bare poll() loop in this process gives the
 * per-wake-up floor to compare with.
 */
#include "bench/exchange/IdleRun.h"

#include <poll.h>

#include <time.h>

#include <cerrno>
#include <chrono>

#include "bench/support/Figures.h"
#include "bench/support/ProcSample.h"
#include "tests/support/LoopbackPeer.h"

namespace exchange {
namespace {

using testing_support::After;
using Clock = testing_support::SteadyClock;
using std::chrono::seconds;

// Waits until `until`; false when vardex sent something or ended before.
bool QuietUntil(const testing_support::Fd& device, const bench::MeasuredRun& run,
                Clock::time_point until) {
  for (;;) {
    pollfd watched[2] = {{device.Get(), POLLIN, 0}, {run.ReportFd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, testing_support::MillisecondsUntil(until));
    // 0 is a time-out with neither descriptor readable; any readiness, or an error other than
    // EINTR, ends the quiet. After EINTR the wait restarts with the time left.
    if (ready == 0) return true;
    if (ready > 0) return false;
    if (errno != EINTR) return false;
  }
}

double CpuSeconds(const bench::ProcessTotals& totals) {
  return static_cast<double>(totals.cpuNanoseconds) / 1e9;
}

}  // namespace

IdleSample SilentDeviceRun(const std::string& vardex, const Script& script) {
  IdleSample sample;
  testing_support::LoopbackListener listener(4);
  auto out = bench::PipeOutput();
  bench::MeasuredRun run({vardex, "127.0.0.1", std::to_string(listener.Port()), script.command},
                         {-1, out->ProgramFd(), -1});
  out->Started();
  testing_support::Fd device = listener.Accept(After(7));
  if (!device) {
    sample.problem = "no connection";
    return sample;
  }
  const auto connected = Clock::now();
  const pid_t pid = run.ProgramPid(After(1));
  const auto atConnect = bench::SampleProcess(pid);
  bool quiet = QuietUntil(device, run, connected + seconds(1));
  const auto quietStart = bench::SampleProcess(pid);
  // A noisy first window skips the second wait; the sample is then marked failed below.
  quiet = quiet && QuietUntil(device, run, connected + seconds(4));
  const auto quietEnd = bench::SampleProcess(pid);

  const auto figures = run.Finish(After(4));
  if (!figures || !atConnect || !quietStart || !quietEnd) {
    sample.problem = figures ? "its /proc figures could not be read" : run.Problem();
    return sample;
  }
  out->Drain(After(1));
  sample.figures = *figures;
  sample.connectToExitCpu = figures->CpuSeconds() - CpuSeconds(*atConnect);
  sample.connectToExitWakeups = figures->voluntarySwitches - atConnect->voluntarySwitches;
  sample.quietCpu = CpuSeconds(*quietEnd) - CpuSeconds(*quietStart);
  sample.quietWakeups = quietEnd->voluntarySwitches - quietStart->voluntarySwitches;

  // Later checks overwrite earlier ones, so the problem kept is the last that fails: a wrong wall
  // time outranks a wrong status, a wrong output or a noisy wait.
  if (!quiet) sample.problem = "sent something or ended within 4 s of the connect";
  if (out->Seen() != "Connect Time Out") sample.problem = "output " + bench::Printable(out->Seen());
  if (!figures->ExitedWith(0)) sample.problem = "status " + std::to_string(figures->status);
  if (figures->wallSeconds < 4.5 || figures->wallSeconds > 6.5)
    sample.problem = "ended after " + std::to_string(figures->wallSeconds) + " s";
  sample.ok = sample.problem.empty();
  return sample;
}

double BarePollWakeupCpu() {
  constexpr int kWakeups = 20;
  auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double start = cpu();
  // With no descriptors poll only sleeps, so each call is one time-out wake-up; 20 of 100 ms take
  // about 2 s of wall time.
  for (int i = 0; i < kWakeups; ++i) ::poll(nullptr, 0, 100);
  return (cpu() - start) / kWakeups;
}

}  // namespace exchange
