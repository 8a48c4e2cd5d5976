// What VARDEX_TRACE costs a run that receives much: the real vardex binary
// against a device the benchmark plays on 127.0.0.1 (prompt, command, then
// an answer in 64 KiB blocks and a close), measured under rss_launcher.
// - processor time (user + system) per received MiB, untraced and traced,
//   with an 8-byte and a 32 KiB password: per MiB between a quarter answer
//   and the whole one (what each further MiB costs, the target), and over
//   the whole run (with what a run costs once: its start, the secret's
//   tables, the first MiB shown whole). The rows run in turn, round after
//   round, and each traced figure is set against the untraced one of its
//   own round, so a machine that slows down for a while weighs on both;
//   the medians of those ratios are the figures. With two processors or
//   more, vardex runs on one and the device and the reader on another, so
//   they never wait for each other's turn (which changes how much each
//   recv takes, and so what a MiB costs);
// - a device that sends 200 MiB and closes: every byte printed, and the run
//   ending at the close, untraced and traced.
// - a 1 MiB answer, all of it in the trace byte for byte (the first MiB a
//   run receives is, so the run can be replayed): processor time, peak
//   memory and the trace's size, untraced and traced.
// Each figure beside its target: traced within 1.25 times untraced.
//
// Options: --rounds=N (9), --mib=N (128, the CPU rows' answer), --vardex=PATH.
// Google Benchmark's --benchmark_* options, which `make bench` gives every
// benchmark, are accepted and ignored.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Figures.h"
#include "bench/support/MeasuredRun.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"

namespace {

using testing_support::SteadyClock;

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// A device's answer as text lines, a lower-case 'p' (the passwords'
// first byte) among them, so the search does not just skip.
std::string AnswerBlock() {
  std::string block;
  for (int i = 0; block.size() < kBlock; ++i)
    block += "POR1 port " + std::to_string(i % 48) + " up, speed 1000, input packets " +
             std::to_string(i * 7919) + "\r\n";
  block.resize(kBlock);
  return block;
}

struct Outcome {
  bool ok = false;
  std::string problem;
  bench::RunFigures figures;
  std::size_t printed = 0;
  double closeToEnd = 0;  // seconds from the device's close to the run's end
};

// Pins the calling thread to `cpu`, when the machine has more than one.
void PinTo(int cpu) {
  if (std::thread::hardware_concurrency() < 2) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// One run of vardex with `command` (and VARDEX_TRACE=`trace` when not
// empty) against a device that answers `mib` MiB and closes.
Outcome Run(const std::string& vardex, const std::string& command, const std::string& trace,
            std::size_t mib) {
  Outcome o;
  testing_support::LoopbackListener listener;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return o.problem = "no pipe", o;
  testing_support::Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  std::vector<std::string> environment = testing_support::EnvironmentWith("VARDEX_TRACE=" + trace);
  testing_support::Stdio stdio;
  stdio.out = writeEnd.Get();
  PinTo(1);  // vardex (and its launcher) on a processor of its own
  bench::MeasuredRun run({vardex, "127.0.0.1", std::to_string(listener.Port()), command}, stdio,
                         &environment);
  PinTo(0);  // the device, and the reader it starts
  writeEnd = testing_support::Fd();
  std::thread reader([&] {
    char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0)
      o.printed += static_cast<std::size_t>(n);
  });
  SteadyClock::time_point closed{};
  {
    testing_support::Fd device = listener.Accept(10000);
    std::string got;
    const std::string block = AnswerBlock();
    if (device.Get() >= 0 && testing_support::WriteAll(device.Get(), "ZORVEL-100 Ver 2.01\r\n>") &&
        testing_support::ReadUntil(device.Get(), "\r", got, testing_support::After(10))) {
      for (std::size_t i = 0; i < mib * (kMiB / kBlock); ++i)
        if (!testing_support::WriteAll(device.Get(), block)) break;
    } else {
      o.problem = "no command came";
    }
    closed = SteadyClock::now();
  }
  std::optional<bench::RunFigures> figures = run.Finish(testing_support::After(60));
  SteadyClock::time_point ended = SteadyClock::now();
  reader.join();
  if (!figures) return o.problem = run.Problem(), o;
  o.figures = *figures;
  o.closeToEnd = testing_support::Seconds(ended - closed);
  o.ok = o.problem.empty() && figures->ExitedWith(0) && o.printed >= mib * kMiB;
  if (o.ok) return o;
  if (o.problem.empty()) o.problem = "printed " + std::to_string(o.printed) + " bytes";
  return o;
}

struct Row {
  const char* name;
  std::string command;
  bool traced;
  std::vector<double> cpuPerMib;
  std::vector<double> marginal;  // per MiB between a quarter answer and a whole one
  int failed = 0;                // runs that did not print the whole answer
};

// The part of a run the trace shows whole: its extra cost, once per run.
void WholeMib(const std::string& vardex, const std::string& trace, int rounds) {
  std::vector<double> cpu[2];
  std::vector<double> rss[2];
  std::size_t traceBytes = 0;
  for (int round = 0; round < rounds; ++round)
    for (int traced = 0; traced < 2; ++traced) {
      ::unlink(trace.c_str());
      Outcome o = Run(vardex, "*password#POR1", traced ? trace : "", 1);
      if (!o.ok) {
        std::printf("1 MiB %s: FAILED (%s)\n", traced ? "traced" : "untraced", o.problem.c_str());
        continue;
      }
      cpu[traced].push_back(o.figures.CpuSeconds());
      rss[traced].push_back(static_cast<double>(o.figures.maxrssKib));
      if (traced)
        traceBytes = std::filesystem::exists(trace) ? std::filesystem::file_size(trace) : 0;
    }
  std::printf("\nA 1 MiB answer, shown whole in the trace (medians):\n");
  const double plain = bench::SpreadOf(cpu[0]).median, traced = bench::SpreadOf(cpu[1]).median;
  const double rssPlain = bench::SpreadOf(rss[0]).median,
               rssTraced = bench::SpreadOf(rss[1]).median;
  char figure[200];
  std::snprintf(figure, sizeof figure, "CPU %s untraced, %s traced: %s more",
                bench::Duration(plain).c_str(), bench::Duration(traced).c_str(),
                bench::Duration(traced - plain).c_str());
  bench::PrintTarget("processor time", figure, "<= 50 ms more", traced - plain <= 0.050);
  std::snprintf(figure, sizeof figure, "%.0f KiB untraced, %.0f KiB traced", rssPlain, rssTraced);
  bench::PrintTarget("peak memory", figure, "<= 8 MiB more", rssTraced - rssPlain <= 8 * 1024);
  std::snprintf(figure, sizeof figure, "%zu bytes", traceBytes);
  // Three hex digits a byte and its text (one to four characters), in lines.
  bench::PrintTarget("trace file", figure, "<= 8 MiB", traceBytes > 0 && traceBytes <= 8 * kMiB);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::size_t mib = 128;
  std::string vardex = VARDEX_BINARY;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0)
      rounds = std::atoi(a.c_str() + 9);
    else if (a.rfind("--mib=", 0) == 0)
      mib = static_cast<std::size_t>(std::atol(a.c_str() + 6));
    else if (a.rfind("--vardex=", 0) == 0)
      vardex = a.substr(9);
    else if (a.rfind("--benchmark_", 0) != 0)
      return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
  }
  char folder[] = "/tmp/vardex-trace-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string trace = std::string(folder) + "/trace";
  std::string longPassword;
  for (int i = 0; longPassword.size() < 32 * 1024; ++i)
    longPassword += "k" + std::to_string(i * 7919 % 10007) + "-";
  longPassword.resize(32 * 1024);
  std::vector<Row> rows = {
      {"untraced, 8-byte password", "*password#POR1", false, {}, {}},
      {"traced, 8-byte password", "*password#POR1", true, {}, {}},
      {"untraced, 32 KiB password", "*" + longPassword + "#POR1", false, {}, {}},
      {"traced, 32 KiB password", "*" + longPassword + "#POR1", true, {}, {}},
  };
  std::printf("vardex: %s\nanswer: %zu MiB in 64 KiB blocks, %d rounds, load %s\n\n",
              vardex.c_str(), mib, rounds, bench::LoadAverage().c_str());
  for (int round = 0; round < rounds; ++round)
    for (Row& row : rows) {
      ::unlink(trace.c_str());
      Outcome o = Run(vardex, row.command, row.traced ? trace : "", mib);
      ::unlink(trace.c_str());
      Outcome quarter = Run(vardex, row.command, row.traced ? trace : "", mib / 4);
      // CPU per MiB of what it printed (which is what it received): a run
      // that its time limit ended is measured too, and counted as failed.
      // The difference to a quarter answer leaves out what a run costs once
      // (start, the password's tables, the command).
      if (o.printed > 0) {
        row.cpuPerMib.push_back(o.figures.CpuSeconds() * kMiB / static_cast<double>(o.printed));
        if (quarter.ok && o.printed > quarter.printed)
          row.marginal.push_back((o.figures.CpuSeconds() - quarter.figures.CpuSeconds()) * kMiB /
                                 static_cast<double>(o.printed - quarter.printed));
      }
      if (!o.ok) {
        ++row.failed;
        std::printf("%s: FAILED (%s)\n", row.name, o.problem.c_str());
      }
    }
  std::printf("%-28s %12s %12s %12s %16s\n", "CPU per received MiB", "median", "min", "max",
              "further MiB");
  for (const Row& row : rows) {
    bench::Spread s = bench::SpreadOf(row.cpuPerMib);
    std::printf("%-28s %12s %12s %12s %16s\n", row.name, bench::Duration(s.median).c_str(),
                bench::Duration(s.min).c_str(), bench::Duration(s.max).c_str(),
                bench::Duration(bench::SpreadOf(row.marginal).median).c_str());
  }
  std::printf("\n");
  // Each traced figure against the untraced one of its round.
  for (std::size_t i = 0; i < rows.size(); i += 2) {
    for (bool marginal : {true, false}) {
      const std::vector<double>& plain = marginal ? rows[i].marginal : rows[i].cpuPerMib;
      const std::vector<double>& traced = marginal ? rows[i + 1].marginal : rows[i + 1].cpuPerMib;
      std::vector<double> ratios;
      for (std::size_t r = 0; r < std::min(plain.size(), traced.size()); ++r)
        if (plain[r] > 0) ratios.push_back(traced[r] / plain[r]);
      const double ratio = bench::SpreadOf(ratios).median;
      char figure[64];
      std::snprintf(figure, sizeof figure, "%.2fx", ratio);
      const std::string label =
          std::string(rows[i + 1].name) + (marginal ? ", per further MiB" : ", whole run");
      if (!marginal) {
        std::printf("  %-44s %-28s (with what a run costs once)\n", (label + ":").c_str(), figure);
        continue;
      }
      std::optional<bool> met;
      if (!ratios.empty()) met = ratio <= 1.25 && rows[i].failed + rows[i + 1].failed == 0;
      bench::PrintTarget(label, figure, "<= 1.25x, every run printing all", met);
    }
  }
  std::printf("\n200 MiB, then the device closes:\n");
  for (bool traced : {false, true}) {
    ::unlink(trace.c_str());
    Outcome o = Run(vardex, "*password#POR1", traced ? trace : "", 200);
    char figure[160];
    std::snprintf(figure, sizeof figure, "%zu bytes printed, ended %s after the close, %s CPU",
                  o.printed, bench::Duration(o.closeToEnd).c_str(),
                  bench::Duration(o.figures.CpuSeconds()).c_str());
    bench::PrintTarget(traced ? "traced" : "untraced", figure,
                       "all 209715200 bytes, the end within 0.5 s of the close",
                       o.ok && o.closeToEnd < 0.5);
  }
  WholeMib(vardex, trace, rounds);
  ::unlink(trace.c_str());
  ::rmdir(folder);
  return 0;
}
