// Whole-process figures of the real vardex binary beside `true` and OpenBSD
// netcat, measured side by side in one run:
// - peak RSS, wall and processor time (user + system) of each kind of run,
//   medians over interleaved rounds in a new random order each round; every
//   program runs under rss_launcher, so that its peak RSS is its own;
// - for the exchanges, against a device the benchmark plays on 127.0.0.1:
//   the device's prompt to the command on the wire, and one short answer
//   block to the reader of vardex's standard output (a pipe, a file, a
//   UTF-8 terminal); beside them the floor, block_relay, which hands the
//   block on with one write and nothing else, on a pipe and on a terminal;
// - the latencies again with two CPU-bound loops beside the benchmark, and
//   the terminal's against the pipe's, quiet and loaded, vardex's beside
//   the floor's;
// - a 5 s time-out run against a device that accepts and stays silent: the
//   processor time and the wake-ups (voluntary context switches) of the wait;
// - each figure beside its target.
//
// Options: --rounds=N (15); --vardex=PATH, another build to measure (the
// one built with this benchmark); --latencies, the exchange rows alone,
// quiet and loaded, and their targets. Google Benchmark's --benchmark_*
// options, which `make bench` gives every benchmark, are accepted and ignored.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/exchange/IdleRun.h"
#include "bench/exchange/Report.h"
#include "bench/exchange/Scenarios.h"
#include "bench/exchange/Table.h"
#include "bench/support/CpuLoad.h"
#include "bench/support/Figures.h"
#include "tests/support/Spawn.h"

namespace {

using exchange::Sample;
namespace rows = exchange::rows;

constexpr int kIdleRuns = 3;

// What every run needs.
struct Setup {
  std::string vardex;
  exchange::Script script = exchange::DefaultScript();
  std::vector<std::string> utf8 = testing_support::EnvironmentWith("LC_ALL=C.UTF-8");
  std::string directory;            // for the output files
  std::vector<std::string> traced;  // VARDEX_TRACE into the directory
  std::optional<std::string> nc;    // OpenBSD netcat, when installed
};

Sample VardexExchange(const Setup& s, bench::OutputSink& out, const std::string& expected,
                      const std::vector<std::string>* environment = nullptr) {
  const exchange::Client client{{s.vardex}, {s.script.command}, "", environment, true};
  return exchange::DeviceExchange(client, s.script, out, expected);
}

// nc's flavours differ in options and in when they end; the rows are OpenBSD's.
bool IsOpenBsdNetcat(const std::string& path) {
  using testing_support::Stdio;
  const testing_support::CapturedChild child = testing_support::SpawnCaptured(
      {path, "-h"}, {Stdio::kNull, Stdio::kCaptured, Stdio::kCaptured});
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < 65536 && (n = ::read(child.output.Get(), buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::waitpid(child.pid, nullptr, 0);
  return text.find("OpenBSD netcat") != std::string::npos;
}

std::optional<std::string> OpenBsdNetcat(std::vector<std::string>& notes) {
  const auto nc = testing_support::FindOnPath("nc");
  if (!nc) {
    notes.push_back("nc is not installed: its rows are left out");
    return std::nullopt;
  }
  if (!IsOpenBsdNetcat(*nc)) {
    notes.push_back(*nc + " is not OpenBSD netcat: its rows are left out");
    return std::nullopt;
  }
  return nc;
}

Sample RelayExchange(const Setup& s, bench::OutputSink& out) {
  const exchange::Client client{{BLOCK_RELAY}, {s.script.command}, "", &s.utf8, true};
  return exchange::DeviceExchange(client, s.script, out, s.script.answer);
}

// The rows that time a block on its way to the reader: measured quiet, and
// again under load.
void AddExchangeRows(exchange::Table& table, const Setup& s) {
  if (s.nc)
    table.Add(rows::kNcExchange, [&s] {
      // nc sends its input at once, without waiting for the prompt.
      const exchange::Client client{{*s.nc}, {}, s.script.command + "\r", nullptr, false};
      auto out = bench::PipeOutput();
      return exchange::DeviceExchange(client, s.script, *out, ">" + s.script.answer);
    });
  table.Add(rows::kPipe, [&s] {
    auto out = bench::PipeOutput();
    return VardexExchange(s, *out, s.script.answer);
  });
  table.Add(rows::kFile, [&s] {
    auto out = bench::FileOutput(s.directory);
    return VardexExchange(s, *out, s.script.answer);
  });
  table.Add(rows::kPipeTraced, [&s] {
    auto out = bench::PipeOutput();
    return VardexExchange(s, *out, s.script.answer, &s.traced);
  });
  table.Add(rows::kTerminal, [&s] {
    auto out = bench::TerminalOutput();
    return VardexExchange(s, *out, s.script.answerOnTerminal, &s.utf8);
  });
  table.Add(rows::kRelayPipe, [&s] {
    auto out = bench::PipeOutput();
    return RelayExchange(s, *out);
  });
  table.Add(rows::kRelayTerminal, [&s] {
    auto out = bench::TerminalOutput();
    return RelayExchange(s, *out);
  });
}

// The rows measured in a new random order every round.
void AddRows(exchange::Table& table, const Setup& s, const std::optional<std::string>& truePath) {
  if (truePath)
    table.Add(rows::kTrue, [path = *truePath] { return exchange::PlainRun({path}, 0); });
  if (s.nc)
    table.Add("nc -h (OpenBSD netcat)", [&s] { return exchange::PlainRun({*s.nc, "-h"}, {}); });
  table.Add(rows::kUsage, [&s] { return exchange::PlainRun({s.vardex}, 0, true); });
  AddExchangeRows(table, s);
  table.Add(rows::kLauncherAlone, [] { return exchange::PlainRun({RSS_LAUNCHER, "--idle"}, 0); });
}

// Rows measured last in every round, in this order: `true` right after a
// run that touched 8 MiB must show no trace of it.
void AddCheckRows(exchange::Table& table, const std::optional<std::string>& truePath) {
  table.Add(rows::kTouch8, [] { return exchange::PlainRun({RSS_LAUNCHER, "--touch", "8"}, 0); });
  if (truePath)
    table.Add(rows::kTrueAfter8, [path = *truePath] { return exchange::PlainRun({path}, 0); });
}

void Measure(exchange::Row& row) {
  try {
    row.samples.push_back(row.measure());
  } catch (const std::exception& e) {
    Sample failed;
    failed.problem = e.what();
    row.samples.push_back(failed);
  }
}

void RunRounds(exchange::Table& table, int rounds, std::size_t shuffled) {
  std::mt19937 random(11);
  std::vector<std::size_t> order(shuffled);
  for (std::size_t i = 0; i < shuffled; ++i) order[i] = i;
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) Measure(table.rows[i]);
    for (std::size_t i = shuffled; i < table.rows.size(); ++i) Measure(table.rows[i]);
  }
}

// The same rounds with two CPU-bound loops beside the benchmark, one a core
// of this machine's two.
void RunLoaded(exchange::Table& table, int rounds) {
  const bench::CpuLoad load(2);
  std::printf("  under load: processes %d and %d spin beside the benchmark\n",
              static_cast<int>(load.Pids()[0]), static_cast<int>(load.Pids()[1]));
  std::fflush(stdout);
  RunRounds(table, rounds, table.rows.size());
}

void RunIdle(exchange::Table& table, const Setup& s) {
  table.barePollWakeupCpu = exchange::BarePollWakeupCpu();
  for (int i = 0; i < kIdleRuns; ++i) {
    try {
      table.idle.push_back(exchange::SilentDeviceRun(s.vardex, s.script));
    } catch (const std::exception& e) {
      table.idle.push_back({false, e.what(), {}, 0, 0, 0, 0});
    }
  }
}

// `true` spawned by this process itself: wait4 then gives this process's size.
std::optional<double> DirectPeakKib(const std::optional<std::string>& truePath) {
  if (!truePath) return std::nullopt;
  const pid_t pid = testing_support::Spawn({*truePath}, {});
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  return static_cast<double>(usage.ru_maxrss);
}

// Written, so resident: a parent whose size leaked into the figures would show.
void HoldWritten(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::runtime_error("mmap");
  std::memset(block, 1, size);
}

struct Options {
  int rounds = 15;
  std::string vardex = VARDEX_BINARY;
  bool latenciesOnly = false;
};

Options OptionsFrom(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      o.rounds = std::atoi(argv[i] + 9);
    } else if (std::strncmp(argv[i], "--vardex=", 9) == 0) {
      o.vardex = argv[i] + 9;
    } else if (std::strcmp(argv[i], "--latencies") == 0) {
      o.latenciesOnly = true;
    } else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
      throw std::runtime_error(
          std::string("unknown option ") + argv[i] +
          " (--rounds=N, --vardex=PATH, --latencies; --benchmark_* are ignored)");
    }
  }
  if (o.rounds < 1) throw std::runtime_error("--rounds needs a number of at least 1");
  return o;
}

class TempDirectory {
 public:
  TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/exchange_bench-XXXXXX";
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
    path_ = name;
  }
  ~TempDirectory() {
    ::unlink(Trace().c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  std::string Trace() const { return path_ + "/trace"; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) try {
  const Options options = OptionsFrom(argc, argv);
  HoldWritten(8 << 20);
  TempDirectory directory;
  Setup setup;
  setup.directory = directory.Path();
  setup.traced = testing_support::EnvironmentWith("VARDEX_TRACE=" + directory.Trace());
  setup.vardex = options.vardex;
  const auto truePath = testing_support::FindOnPath("true");
  exchange::Table table;
  setup.nc = OpenBsdNetcat(table.notes);
  if (options.latenciesOnly)
    AddExchangeRows(table, setup);
  else
    AddRows(table, setup, truePath);
  const std::size_t shuffled = table.rows.size();
  if (!options.latenciesOnly) AddCheckRows(table, truePath);
  exchange::Table loaded;
  AddExchangeRows(loaded, setup);

  std::printf("%s: %d interleaved rounds, medians; load average %s\n", setup.vardex.c_str(),
              options.rounds, bench::LoadAverage().c_str());
  for (const std::string& note : table.notes) std::printf("  %s\n", note.c_str());
  std::fflush(stdout);
  RunRounds(table, options.rounds, shuffled);
  RunLoaded(loaded, options.rounds);
  if (options.latenciesOnly) {
    exchange::PrintRuns(table);
    exchange::PrintLatencies(table, "quiet");
    exchange::PrintLatencies(loaded, "under load");
    exchange::PrintFloors(table, loaded);
    exchange::PrintLatencyTargets(table, loaded);
    std::printf("  load average at the end: %s\n", bench::LoadAverage().c_str());
    return 0;
  }
  RunIdle(table, setup);

  exchange::PrintRuns(table);
  exchange::PrintLatencies(table, "quiet");
  exchange::PrintLatencies(loaded, "under load");
  exchange::PrintFloors(table, loaded);
  exchange::PrintIdle(table);
  exchange::PrintTargets(table, loaded);
  exchange::PrintRssCheck(table, DirectPeakKib(truePath));
  std::printf("  load average at the end: %s\n", bench::LoadAverage().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "exchange_bench: %s\n", e.what());
  return 1;
}
