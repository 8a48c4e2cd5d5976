#include "tools/zorvel-sim/Recording.h"

#include <vector>

namespace zorvel::replay {

std::string Block::Bytes() const {
  std::string bytes = shown.substr(0, fillAt);
  if (size > shown.size()) bytes.append(size - shown.size(), kFiller);
  bytes.append(shown, fillAt);
  return bytes;
}

namespace {

// Longer lines are compared as they are: a command is a few dozen bytes.
constexpr std::size_t kMostMatched = 4096;

}  // namespace

bool SameCommand(std::string_view recorded, bool masked, std::string_view received) {
  if (!masked || recorded.size() > kMostMatched || received.size() > kMostMatched)
    return recorded == received;
  // matched[j]: recorded[0, i) matches received[0, j). A run of asterisks
  // may be literal ones and a mask in any split, so each place a mask could
  // start is tried both ways; one row per step keeps it O(m·n) in time and
  // O(n) in memory.
  const std::size_t n = received.size(), k = kMaskShown.size();
  std::vector<std::vector<char>> rows(k + 1, std::vector<char>(n + 1, 0));
  auto row = [&](std::size_t i) -> std::vector<char>& { return rows[i % (k + 1)]; };
  row(0).assign(n + 1, 0);
  row(0)[0] = 1;
  for (std::size_t i = 1; i <= recorded.size(); ++i) {
    std::vector<char>& now = row(i);
    const std::vector<char>& before = row(i - 1);
    now.assign(n + 1, 0);
    for (std::size_t j = 1; j <= n; ++j)
      now[j] = before[j - 1] && recorded[i - 1] == received[j - 1];
    if (i >= k && recorded.substr(i - k, k) == kMaskShown) {
      // The mask stands for one byte or more: any earlier match extends.
      const std::vector<char>& start = row(i - k);
      bool seen = false;
      for (std::size_t j = 1; j <= n; ++j) {
        seen = seen || start[j - 1];
        if (seen) now[j] = 1;
      }
    }
  }
  return row(recorded.size())[n] != 0;
}

}  // namespace zorvel::replay
