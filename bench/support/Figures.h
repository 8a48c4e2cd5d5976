// Medians and the lines that print a figure beside its target.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Median, least and greatest of `values` (all zero when there are none).
Spread SpreadOf(std::vector<double> values);

// The p-th fraction (0..1) of `values`, nearest rank.
double Percentile(std::vector<double> values, double p);

// "1.23 ms", "456 us", "2.10 s": three significant figures or so.
std::string Duration(double seconds);
// "1.31 MiB (1342 KiB)".
std::string Memory(double kibibytes);

// The machine's load averages as /proc/loadavg gives them ("0.12 0.30 0.25").
std::string LoadAverage();

// One target line: "label: figure (target ...)  met" / "NOT met" / "not measured".
void PrintTarget(const std::string& label, const std::string& figure, const std::string& target,
                 std::optional<bool> met);

// Text with control and non-ASCII bytes escaped, cut to `limit` bytes.
std::string Printable(const std::string& bytes, std::size_t limit = 60);

}  // namespace bench
