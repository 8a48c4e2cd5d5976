/*
 * Each row keeps the samples that its measure function gives, one per call. Figures and latencies
 * are drawn only from ok samples, and medians come from bench::SpreadOf. Table finds a row by
 * name, with the first match winning. It answers nullopt for an unknown name or for a row with no
 * usable sample.
 */
#include "bench/exchange/Table.h"

#include <algorithm>

#include "bench/support/Figures.h"

namespace exchange {
namespace {

std::optional<double> MedianOrNone(const std::vector<double>& values) {
  // An empty list gives nullopt without reaching SpreadOf.
  if (values.empty()) return std::nullopt;
  return bench::SpreadOf(values).median;
}

}  // namespace

std::vector<double> Row::Figure(const std::function<double(const Sample&)>& of) const {
  std::vector<double> values;
  for (const Sample& s : samples)
    if (s.ok) values.push_back(of(s));
  return values;
}

// which picks promptToCommand or blockToReader; ok samples that lack it, such as a prompt latency
// a client did not time, are skipped.
std::vector<double> Row::Latency(std::optional<double> Sample::*which) const {
  std::vector<double> values;
  for (const Sample& s : samples)
    if (s.ok && s.*which) values.push_back(*(s.*which));
  return values;
}

std::optional<double> Row::Median(const std::function<double(const Sample&)>& of) const {
  return MedianOrNone(Figure(of));
}

std::optional<double> Row::MedianLatency(std::optional<double> Sample::*which) const {
  return MedianOrNone(Latency(which));
}

int Row::Correct() const {
  return static_cast<int>(
      std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.ok; }));
}

// Empty when every sample is ok or there are none.
std::string Row::FirstProblem() const {
  for (const Sample& s : samples)
    if (!s.ok) return s.problem;
  return "";
}

double PeakKib(const Sample& s) { return static_cast<double>(s.figures.maxrssKib); }
double Wall(const Sample& s) { return s.figures.wallSeconds; }
double Cpu(const Sample& s) { return s.figures.CpuSeconds(); }

void Table::Add(std::string name, std::function<Sample()> measure) {
  rows.push_back({std::move(name), std::move(measure), {}});
}

// Linear search; with duplicate names the later rows are never found.
const Row* Table::Find(const std::string& name) const {
  for (const Row& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

std::optional<double> Table::Median(const std::string& row,
                                    const std::function<double(const Sample&)>& of) const {
  const Row* found = Find(row);
  return found ? found->Median(of) : std::nullopt;
}

std::optional<double> Table::MedianLatency(const std::string& row,
                                           std::optional<double> Sample::*which) const {
  const Row* found = Find(row);
  return found ? found->MedianLatency(which) : std::nullopt;
}

}  // namespace exchange
