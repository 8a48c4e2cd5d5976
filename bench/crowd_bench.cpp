// Many vardex runs at the same instant against one zorvel-sim on 127.0.0.1:
// 200, then 1000 (each against its own simulator, started fresh). Every run
// sends its own command (*password#POR<n>), so each output is checked
// against the answer to its own command. Reports how many were correct, the
// total processor time of the vardex processes (the sum of what wait4 gives
// for each), the wall time, how late the runs ended, and the kernel's
// counters of connects that a full listen queue turned away, each beside
// its target.
//
// Options: --runs=N[,N...] (200,1000); --vardex=PATH and --simulator=PATH,
// other builds to measure (those built with this benchmark). Google
// Benchmark's --benchmark_* options, which `make bench` gives every
// benchmark, are accepted and ignored.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/crowd/Crowd.h"
#include "bench/crowd/NetCounters.h"
#include "bench/crowd/Simulator.h"
#include "bench/support/Figures.h"

namespace {

// A run's end is bounded by the 5 s limit of vardex; this is far past it.
constexpr double kDeadlineSeconds = 30;
constexpr double kCpuTargetPer1000 = 3.0;

std::string CommandFor(int i) { return "*password#POR" + std::to_string(i + 1); }
std::string AnswerFor(int i) { return "POR" + std::to_string(i + 1) + " OK\r\n>"; }

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Room for every run's output pipe here and every session in the simulator.
void RaiseDescriptorLimit(int runs) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = static_cast<rlim_t>(runs) * 2 + 64;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted)
    std::printf("  descriptor limit %llu, below the %llu wanted: expect failed starts\n",
                static_cast<unsigned long long>(limit.rlim_cur),
                static_cast<unsigned long long>(wanted));
}

struct Tally {
  int correct = 0, timedOut = 0, killed = 0, other = 0;
  std::string firstOther;
  double cpu = 0;
  std::vector<double> ends, cpus;
};

Tally Count(const crowd::CrowdResult& result) {
  Tally t;
  for (std::size_t i = 0; i < result.runs.size(); ++i) {
    const crowd::RunResult& run = result.runs[i];
    if (run.status == -1 || run.killed) {
      ++t.killed;
      continue;
    }
    const double cpu = CpuSeconds(run.usage);
    t.cpu += cpu;
    t.cpus.push_back(cpu);
    t.ends.push_back(run.endSeconds);
    const bool exited = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    if (exited && run.output == AnswerFor(static_cast<int>(i))) {
      ++t.correct;
    } else if (exited && run.output == "Connect Time Out") {
      ++t.timedOut;
    } else if (t.other++ == 0) {
      t.firstOther = run.command + ": status " + std::to_string(run.status) + ", output \"" +
                     bench::Printable(run.output) + "\"";
    }
  }
  return t;
}

void Report(int runs, const crowd::CrowdResult& result, const Tally& t,
            const crowd::NetCounters& net, double simulatorCpu, const std::string& said) {
  if (!result.problem.empty())
    std::printf("  could not start them all: %s\n", result.problem.c_str());
  std::printf("  correct %d, \"Connect Time Out\" %d, other %d, killed or never started %d\n",
              t.correct, t.timedOut, t.other, t.killed);
  if (t.other) std::printf("    first other: %s\n", t.firstOther.c_str());
  // Each run ends 2 s after its answer began: an end much later than the
  // first one is a late start or a connect that had to be retried.
  const bench::Spread ends = bench::SpreadOf(t.ends);
  std::printf("  wall, release to the last end: %s; ends: first %s, median %s, 90%% %s, last %s\n",
              bench::Duration(result.wallSeconds).c_str(), bench::Duration(ends.min).c_str(),
              bench::Duration(ends.median).c_str(),
              bench::Duration(bench::Percentile(t.ends, 0.9)).c_str(),
              bench::Duration(ends.max).c_str());
  std::printf("  CPU of the vardex processes: total %s, per run median %s (max %s)\n",
              bench::Duration(t.cpu).c_str(),
              bench::Duration(bench::SpreadOf(t.cpus).median).c_str(),
              bench::Duration(bench::SpreadOf(t.cpus).max).c_str());
  std::printf("  zorvel-sim CPU %s\n", bench::Duration(simulatorCpu).c_str());
  std::printf(
      "  kernel TCP counters meanwhile (whole network namespace): listen queue overflows %lld, "
      "handshakes dropped at listeners %lld, SYN cookies sent %lld, segments retransmitted %lld\n",
      net.listenOverflows, net.listenDrops, net.cookiesSent, net.retransmitted);
  if (!said.empty()) std::printf("  zorvel-sim said: %s\n", bench::Printable(said, 300).c_str());

  const std::string label = std::to_string(runs) + " runs at once";
  bench::PrintTarget(label + ", correct", std::to_string(t.correct) + "/" + std::to_string(runs),
                     "all", t.correct == runs);
  const double cpuTarget = kCpuTargetPer1000 * runs / 1000;
  bench::PrintTarget(label + ", total CPU", bench::Duration(t.cpu),
                     "<= " + bench::Duration(cpuTarget) + (runs == 1000 ? "" : ", 3 s per 1000"),
                     t.cpu <= cpuTarget);
}

struct Options {
  std::vector<int> runs{200, 1000};
  std::string vardex = VARDEX_BINARY;
  std::string simulator = ZORVEL_SIM_BINARY;
};

std::vector<int> CountsFrom(const char* list) {
  std::vector<int> counts;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 100000) throw std::runtime_error("--runs=N[,N...]");
    counts.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return counts;
}

Options OptionsFrom(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      o.runs = CountsFrom(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--vardex=", 9) == 0) {
      o.vardex = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--simulator=", 12) == 0) {
      o.simulator = argv[i] + 12;
    } else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
      throw std::runtime_error(std::string("unknown option ") + argv[i] +
                               " (--runs=N[,N...], --vardex=PATH, --simulator=PATH; "
                               "--benchmark_* are ignored)");
    }
  }
  return o;
}

void RunOnce(const Options& o, int runs) {
  std::printf("\n%d runs of %s at once against one %s; load average %s\n", runs, o.vardex.c_str(),
              o.simulator.c_str(), bench::LoadAverage().c_str());
  std::fflush(stdout);
  RaiseDescriptorLimit(runs);
  crowd::Simulator simulator(o.simulator, {"--max-users=1000000"});
  const auto before = crowd::NetCounters::Now();
  const auto result =
      crowd::RunCrowd(o.vardex, simulator.Port(), runs, CommandFor, kDeadlineSeconds);
  const auto net = crowd::NetCounters::Now().Since(before);
  std::string said;
  const rusage simulatorUsage = simulator.Stop(said);
  Report(runs, result, Count(result), net, CpuSeconds(simulatorUsage), said);
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = OptionsFrom(argc, argv);
  for (int runs : options.runs) RunOnce(options, runs);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "crowd_bench: %s\n", e.what());
  return 1;
}
