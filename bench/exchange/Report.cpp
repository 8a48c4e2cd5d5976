/*
 * Prints the tables and the pass or fail lines of the exchange benchmark, from one table of quiet
 * runs and, for the latency parts, one taken under load. Medians come from bench::SpreadOf over
 * each row's samples; an absent median prints as "-" and gives no verdict. vardex's block ->
 * reader latency is set beside the relay rows, the floor, on a pipe and on a terminal, and the
 * silent-device runs are reduced to per-second and per-wake-up costs against a bare poll() loop.
 */
#include "bench/exchange/Report.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "bench/support/Figures.h"

namespace exchange {
namespace {

// Limits and figures are in KiB, so 1.6 * kMiB is 1638.4 KiB.
constexpr double kMiB = 1024;  // in KiB

std::string MiB(double kib) {
  char text[32];
  // 1638.4 KiB prints as "1.60 MiB".
  std::snprintf(text, sizeof text, "%.2f MiB", kib / kMiB);
  return text;
}

std::string Range(const bench::Spread& s) {
  return bench::Duration(s.median) + " (" + bench::Duration(s.min) + "-" + bench::Duration(s.max) +
         ")";
}

std::string Times(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

// A missing value prints "-" with no verdict; otherwise it passes when at most limit, both shown
// through format.
void TargetAtMost(const std::string& label, std::optional<double> value, double limit,
                  std::string (*format)(double)) {
  bench::PrintTarget(label, value ? format(*value) : "-", "<= " + format(limit),
                     value ? std::optional<bool>(*value <= limit) : std::nullopt);
}

// The medians of the correct time-out runs.
struct IdleMedians {
  std::optional<double> wall, cpu, toExit, toExitWakeups, quiet, quietWakeups;
};

// Only samples marked ok count, and each pushes into all six lists, so the medians are either all
// present or all absent; PrintIdle relies on this when it tests only wall.
IdleMedians MediansOf(const std::vector<IdleSample>& samples) {
  std::vector<double> wall, cpu, toExit, toExitWakeups, quiet, quietWakeups;
  for (const IdleSample& s : samples) {
    if (!s.ok) continue;
    wall.push_back(s.figures.wallSeconds);
    cpu.push_back(s.figures.CpuSeconds());
    toExit.push_back(s.connectToExitCpu);
    toExitWakeups.push_back(static_cast<double>(s.connectToExitWakeups));
    quiet.push_back(s.quietCpu);
    quietWakeups.push_back(static_cast<double>(s.quietWakeups));
  }
  auto median = [](const std::vector<double>& v) {
    return v.empty() ? std::nullopt : std::optional<double>(bench::SpreadOf(v).median);
  };
  return {median(wall),          median(cpu),   median(toExit),
          median(toExitWakeups), median(quiet), median(quietWakeups)};
}

// One program's block -> reader medians on a pipe and on a terminal.
struct PipeAndTerminal {
  std::optional<double> pipe, terminal;

  std::optional<double> Ratio() const {
    // No ratio without both medians, or with a pipe median of zero or less, which would divide by
    // zero. Pipe 200 us and terminal 300 us give 1.50x and a gap of +100 us.
    if (!pipe || !terminal || *pipe <= 0) return std::nullopt;
    return *terminal / *pipe;
  }
  // What the terminal costs beyond the pipe.
  std::optional<double> Gap() const {
    if (!pipe || !terminal) return std::nullopt;
    return *terminal - *pipe;
  }
};

PipeAndTerminal BlockToReader(const Table& table, const char* pipe, const char* terminal) {
  return {table.MedianLatency(pipe, &Sample::blockToReader),
          table.MedianLatency(terminal, &Sample::blockToReader)};
}

PipeAndTerminal Vardex(const Table& table) {
  return BlockToReader(table, rows::kPipe, rows::kTerminal);
}

PipeAndTerminal Floor(const Table& table) {
  return BlockToReader(table, rows::kRelayPipe, rows::kRelayTerminal);
}

std::string DurationOrNone(std::optional<double> seconds) {
  return seconds ? bench::Duration(*seconds) : "-";
}

// "+12 us", "-3 us".
std::string Signed(double seconds) {
  // Anything below half a microsecond counts as zero: -0.3e-6 becomes 0 and takes the plus sign.
  if (std::fabs(seconds) < 0.5e-6) seconds = 0;  // no "-0 us"
  return (seconds >= 0 ? "+" : "") + bench::Duration(seconds);
}

std::string Added(std::optional<double> vardex, std::optional<double> floor) {
  // vardex minus the floor, "-" when either median is missing.
  return vardex && floor ? Signed(*vardex - *floor) : "-";
}

void PrintFloorLines(const char* title, const PipeAndTerminal& vardex,
                     const PipeAndTerminal& floor) {
  // Column widths match the header printed by PrintFloors.
  const auto line = [](const char* heading, const char* what, const PipeAndTerminal& p) {
    std::printf("  %-12s %-24s %10s %10s %10s %14s\n", heading, what,
                DurationOrNone(p.pipe).c_str(), DurationOrNone(p.terminal).c_str(),
                p.Ratio() ? Times(*p.Ratio()).c_str() : "-",
                p.Gap() ? Signed(*p.Gap()).c_str() : "-");
  };
  line(title, "relay (the floor)", floor);
  line("", "vardex", vardex);
  // The difference row fills only the pipe and terminal columns.
  std::printf("  %-12s %-24s %10s %10s\n", "", "vardex beyond the floor",
              Added(vardex.pipe, floor.pipe).c_str(),
              Added(vardex.terminal, floor.terminal).c_str());
  // Only for a positive vardex gap, so the division has a nonzero, same-signed base: a floor gap
  // of 30 us against vardex's 120 us prints 25%.
  if (vardex.Gap() && floor.Gap() && *vardex.Gap() > 0)
    std::printf("  %-12s the floor's terminal - pipe is %.0f%% of vardex's\n", "",
                100 * *floor.Gap() / *vardex.Gap());
}

// vardex's terminal / pipe against the target, the floor's beside it.
void RatioTarget(const std::string& label, const PipeAndTerminal& vardex,
                 const PipeAndTerminal& floor) {
  // Pass or fail comes from vardex's ratio alone; the floor's is shown in parentheses for
  // comparison.
  constexpr double kLimit = 2.0;
  const auto ratio = vardex.Ratio();
  std::string figure = ratio ? Times(*ratio) : "-";
  if (const auto f = floor.Ratio()) figure += " (floor " + Times(*f) + ")";
  bench::PrintTarget(label, figure, "<= " + Times(kLimit),
                     ratio ? std::optional<bool>(*ratio <= kLimit) : std::nullopt);
}

// A UTF-8 terminal converts each block on its way: no slower than twice a
// pipe, on a quiet machine and on a busy one.
void RatioTargets(const Table& quiet, const Table& loaded) {
  RatioTarget("block -> reader, UTF-8 terminal / pipe", Vardex(quiet), Floor(quiet));
  RatioTarget("  the same under load", Vardex(loaded), Floor(loaded));
}

// The exchange rows, and how the targets name their output.
constexpr std::pair<const char*, const char*> kExchanges[] = {
    {rows::kPipe, "pipe"}, {rows::kFile, "file"}, {rows::kTerminal, "UTF-8 terminal"}};

}  // namespace

void PrintRuns(const Table& table) {
  std::printf("  %-34s %10s %10s %32s %8s\n", "run", "peak RSS", "wall", "CPU median (min-max)",
              "correct");
  // Each row shows the medians of peak RSS and wall, CPU as median with its range, then how many
  // samples were correct; a row with failures also shows its first.
  for (const Row& row : table.rows) {
    const std::string correct =
        std::to_string(row.Correct()) + "/" + std::to_string(row.samples.size());
    std::printf("  %-34s %6.0f KiB %10s %32s %8s\n", row.name.c_str(),
                bench::SpreadOf(row.Figure(PeakKib)).median,
                bench::Duration(bench::SpreadOf(row.Figure(Wall)).median).c_str(),
                Range(bench::SpreadOf(row.Figure(Cpu))).c_str(), correct.c_str());
    if (row.Correct() != static_cast<int>(row.samples.size()))
      std::printf("      first failure: %s\n", row.FirstProblem().c_str());
  }
}

void PrintLatencies(const Table& table, const char* title) {
  std::printf("\n  latency, %s, median (min-max)\n", title);
  // Pointers to members pick which optional latency each line reads; a row with no values for a
  // kind prints no line for it.
  const std::pair<const char*, std::optional<double> Sample::*> kinds[] = {
      {"prompt -> command on the wire", &Sample::promptToCommand},
      {"block -> reader", &Sample::blockToReader}};
  for (const Row& row : table.rows) {
    for (const auto& [label, which] : kinds) {
      const auto values = row.Latency(which);
      if (values.empty()) continue;
      std::printf("  %-34s %-30s %s\n", row.name.c_str(), label,
                  Range(bench::SpreadOf(values)).c_str());
    }
    if (row.Correct() != static_cast<int>(row.samples.size()))
      std::printf("  %-34s %d of %zu correct; first failure: %s\n", row.name.c_str(), row.Correct(),
                  row.samples.size(), row.FirstProblem().c_str());
  }
}

void PrintFloors(const Table& quiet, const Table& loaded) {
  std::printf("\n  block -> reader against the floor, medians\n");
  std::printf("  %-12s %-24s %10s %10s %10s %14s\n", "", "", "pipe", "terminal", "ratio",
              "terminal-pipe");
  PrintFloorLines("quiet", Vardex(quiet), Floor(quiet));
  PrintFloorLines("under load", Vardex(loaded), Floor(loaded));
}

// The quiet part of the time-out run: 1 s to 4 s after the connect.
constexpr double kQuietSeconds = 3.0;

// Each failed run's problem is printed before the summary; with no correct run the medians are
// absent and only the header line is printed.
void PrintIdle(const Table& table) {
  int correct = 0;
  for (const IdleSample& s : table.idle) {
    if (s.ok) ++correct;
    if (!s.ok) std::printf("  time-out run failed: %s\n", s.problem.c_str());
  }
  std::printf("\n  5 s time-out run, silent device (%d of %zu runs correct, medians)\n", correct,
              table.idle.size());
  const IdleMedians m = MediansOf(table.idle);
  if (!m.wall) return;
  std::printf("  %-52s wall %s, CPU %s\n", "whole run", bench::Duration(*m.wall).c_str(),
              bench::Duration(*m.cpu).c_str());
  std::printf("  %-52s CPU %s, %.0f wake-ups\n", "connect -> exit (wait, time-out text, exit)",
              bench::Duration(*m.toExit).c_str(), *m.toExitWakeups);
  std::printf("  %-52s CPU %s, %.0f wake-ups\n", "1 s to 4 s after the connect (waiting only)",
              bench::Duration(*m.quiet).c_str(), *m.quietWakeups);
  // The quiet CPU spread over its wake-ups: 3 ms over 30 gives 100 us each.
  if (*m.quietWakeups > 0)
    std::printf("  %-52s CPU %s\n", "  a wake-up (the component's 100 ms tick)",
                bench::Duration(*m.quiet / *m.quietWakeups).c_str());
  if (table.barePollWakeupCpu)
    std::printf("  %-52s CPU %s\n", "  a wake-up of a bare poll() loop (this machine's floor)",
                bench::Duration(*table.barePollWakeupCpu).c_str());
}

void PrintTargets(const Table& table, const Table& loaded) {
  std::printf("\n  targets (medians)\n");
  // Peak RSS limits: 1.6 MiB for the usage run, 2.0 MiB for each exchange, and the pipe exchange
  // no higher than nc's median when an nc row has one.
  TargetAtMost("peak RSS, usage run", table.Median(rows::kUsage, PeakKib), 1.6 * kMiB, MiB);
  for (const auto& [row, output] : kExchanges)
    TargetAtMost(std::string("peak RSS, exchange, ") + output, table.Median(row, PeakKib),
                 2.0 * kMiB, MiB);
  if (const auto nc = table.Median(rows::kNcExchange, PeakKib))
    TargetAtMost("peak RSS, exchange, pipe, against nc's", table.Median(rows::kPipe, PeakKib), *nc,
                 MiB);
  // CPU at most 2.5 ms and both latencies at most 1 ms, for each of pipe, file and terminal.
  for (const auto& [row, output] : kExchanges)
    TargetAtMost(std::string("CPU, exchange, ") + output, table.Median(row, Cpu), 2.5e-3,
                 bench::Duration);
  for (const auto& [row, output] : kExchanges)
    TargetAtMost(std::string("block -> reader, ") + output,
                 table.MedianLatency(row, &Sample::blockToReader), 1e-3, bench::Duration);
  // The terminal / pipe ratio targets are judged on the quiet table and on the loaded one.
  RatioTargets(table, loaded);
  for (const auto& [row, output] : kExchanges)
    TargetAtMost(std::string("prompt -> command, ") + output,
                 table.MedianLatency(row, &Sample::promptToCommand), 1e-3, bench::Duration);

  // The wire trace may not change the exchange's timing measurably.
  TargetAtMost("prompt -> command, pipe, with VARDEX_TRACE",
               table.MedianLatency(rows::kPipeTraced, &Sample::promptToCommand), 1e-3,
               bench::Duration);

  const IdleMedians m = MediansOf(table.idle);
  // The wait itself is the component's 100 ms tick and nothing else: ten
  // wake-ups a second, each a poll time-out and one dispatch. connect -> exit
  // also holds what the system books to any process that sleeps 5 s
  // (`/bin/sleep 5` shows 3-6 ms here), so it is shown above without one.
  std::optional<double> perSecond, perWakeup;
  // Tests presence, not zero: a median of 0 wake-ups still gives 0 a second and fails. 30 wake-ups
  // over the 3 s window give 10, inside the 9 to 11 accepted.
  if (m.quietWakeups) perSecond = *m.quietWakeups / kQuietSeconds;
  // Needs a positive count to divide; the bare poll() wake-up is subtracted and a negative result
  // clamped to 0. Quiet 3 ms over 30 wake-ups with a bare 90 us gives 10 us, within the 20 us
  // limit.
  if (m.quiet && m.quietWakeups && *m.quietWakeups > 0 && table.barePollWakeupCpu)
    perWakeup = std::max(0.0, *m.quiet / *m.quietWakeups - *table.barePollWakeupCpu);
  bench::PrintTarget(
      "wake-ups a second, 5 s time-out run, 1 s to 4 s",
      perSecond ? std::to_string(std::lround(*perSecond)) : "-", "10 (the component's timer)",
      perSecond ? std::optional<bool>(*perSecond >= 9 && *perSecond <= 11) : std::nullopt);
  TargetAtMost("CPU a wake-up beyond a bare poll()'s, 1 s to 4 s", perWakeup, 20e-6,
               bench::Duration);
}

// Only the latency targets: block -> reader for each output on the quiet table, and the terminal /
// pipe ratios on both tables.
void PrintLatencyTargets(const Table& quiet, const Table& loaded) {
  std::printf("\n  targets (medians)\n");
  for (const auto& [row, output] : kExchanges)
    TargetAtMost(std::string("block -> reader, ") + output,
                 quiet.MedianLatency(row, &Sample::blockToReader), 1e-3, bench::Duration);
  RatioTargets(quiet, loaded);
}

void PrintRssCheck(const Table& table, std::optional<double> directPeakKib) {
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf(
      "\n  peak RSS check: this benchmark's own peak RSS is %s (8 MiB written on purpose)\n",
      MiB(static_cast<double>(self.ru_maxrss)).c_str());
  // The launcher alone, `true` alone, and `true` right after the 8 MiB; all three need medians for
  // the comparison line to print.
  const auto floor = table.Median(rows::kLauncherAlone, PeakKib);
  const auto alone = table.Median(rows::kTrue, PeakKib);
  const auto after = table.Median(rows::kTrueAfter8, PeakKib);
  if (floor && alone && after) {
    // Clean when `true` right after the 8 MiB peaks less than 256 KiB above `true` alone and under
    // 2 MiB: 1100 KiB alone and 1300 after passes, 1400 after does not.
    const bool clean = *after < *alone + 256 && *after < 2 * kMiB;
    std::printf(
        "  launcher floor %.0f KiB; `true` %.0f KiB alone, %.0f KiB right after 8 MiB: %s\n",
        *floor, *alone, *after, clean ? "no trace" : "INFLATED");
  }
  if (directPeakKib)
    std::printf("  (`true` spawned by this benchmark itself, without the launcher: %.0f KiB)\n",
                *directPeakKib);
}

}  // namespace exchange
