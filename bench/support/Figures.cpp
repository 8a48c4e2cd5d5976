/*
 * Turns lists of samples into medians, extremes and nearest-rank percentiles, and formats
 * durations, memory sizes, load averages and raw bytes as short text for the target lines printed
 * on standard output.
 */
#include "bench/support/Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace bench {

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // With an even count the median is the mean of the two middle values: {1, 2, 4, 9} gives (2 + 4)
  // / 2 = 3.
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The rank is ceil(p * n), clamped to 1..n: p = 0.9 over 5 values gives rank 5, the greatest,
  // and p = 0 still gives rank 1, the least.
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string Duration(double seconds) {
  char text[32];
  const double magnitude = std::fabs(seconds);
  // The unit follows the magnitude, so 0.0042 prints as "4.20 ms" and 0.0000421 as "42 us".
  if (magnitude >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (magnitude >= 1e-3)
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
  return text;
}

std::string Memory(double kibibytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f MiB (%.0f KiB)", kibibytes / 1024, kibibytes);
  return text;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void PrintTarget(const std::string& label, const std::string& figure, const std::string& target,
                 std::optional<bool> met) {
  const char* verdict = !met ? "not measured" : *met ? "met" : "NOT met";
  std::printf("  %-44s %-28s (target %s)  %s\n", (label + ":").c_str(), figure.c_str(),
              target.c_str(), verdict);
}

std::string Printable(const std::string& bytes, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A backslash falls through to the hex escape, so every backslash in the result begins an
    // escape.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
      continue;
    }
    if (c == '\r' || c == '\n') {
      text += c == '\r' ? "\\r" : "\\n";
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    text += escaped;
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

}  // namespace bench
