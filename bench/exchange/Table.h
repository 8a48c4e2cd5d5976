// The side-by-side table: its rows, what each run gave, and the time-out runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/exchange/IdleRun.h"
#include "bench/exchange/Scenarios.h"

namespace exchange {

// One kind of run: how to make it, and what it gave so far.
struct Row {
  std::string name;
  std::function<Sample()> measure;
  std::vector<Sample> samples;

  // One figure of each correct run.
  std::vector<double> Figure(const std::function<double(const Sample&)>& of) const;
  std::vector<double> Latency(std::optional<double> Sample::*which) const;
  // The median of a figure; nullopt when no run was correct.
  std::optional<double> Median(const std::function<double(const Sample&)>& of) const;
  std::optional<double> MedianLatency(std::optional<double> Sample::*which) const;
  int Correct() const;
  std::string FirstProblem() const;
};

double PeakKib(const Sample& s);
double Wall(const Sample& s);
double Cpu(const Sample& s);

struct Table {
  std::vector<Row> rows;
  std::vector<IdleSample> idle;
  std::optional<double> barePollWakeupCpu;  // seconds a wake-up, the machine's floor
  std::vector<std::string> notes;           // rows left out, and why

  void Add(std::string name, std::function<Sample()> measure);
  const Row* Find(const std::string& name) const;
  std::optional<double> Median(const std::string& row,
                               const std::function<double(const Sample&)>& of) const;
  std::optional<double> MedianLatency(const std::string& row,
                                      std::optional<double> Sample::*which) const;
};

// Names of the rows that the report looks up.
namespace rows {
inline constexpr const char* kTrue = "true";
inline constexpr const char* kNcExchange = "nc, one exchange, pipe";
inline constexpr const char* kUsage = "vardex usage";
inline constexpr const char* kPipe = "vardex exchange, pipe";
inline constexpr const char* kFile = "vardex exchange, file";
inline constexpr const char* kTerminal = "vardex exchange, UTF-8 terminal";
inline constexpr const char* kPipeTraced = "vardex exchange, pipe, traced";
inline constexpr const char* kRelayPipe = "relay (the floor), pipe";
inline constexpr const char* kRelayTerminal = "relay (the floor), terminal";
inline constexpr const char* kLauncherAlone = "launcher alone (its floor)";
inline constexpr const char* kTouch8 = "launcher touching 8 MiB";
inline constexpr const char* kTrueAfter8 = "true, right after 8 MiB";
}  // namespace rows

}  // namespace exchange
