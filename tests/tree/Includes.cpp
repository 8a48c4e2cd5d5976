/*
 * Splits the text into lines numbered from 1 and keeps each one that ParseLine reads as an
 * include, with blanks or tabs allowed around the '#'.
 */
#include "tests/tree/Includes.h"

namespace tree {
namespace {

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The header a directive line names, if it is an include.
bool ParseLine(std::string_view line, Include& out) {
  line = SkipBlanks(line);
  if (!line.starts_with('#')) return false;
  line = SkipBlanks(line.substr(1));
  if (!line.starts_with("include")) return false;
  // "include_next" is 12 characters and "include" is 7.
  line.remove_prefix(line.starts_with("include_next") ? 12 : 7);
  line = SkipBlanks(line);
  if (line.empty() || (line.front() != '<' && line.front() != '"')) return false;
  const char close = line.front() == '<' ? '>' : '"';
  // The search starts at 1 so the opening quote is not taken as its close: for "a.h" the end is 4
  // and the path is a.h.
  const auto end = line.find(close, 1);
  if (end == std::string_view::npos) return false;
  out.angled = close == '>';
  out.path = std::string(line.substr(1, end - 1));
  return true;
}

}  // namespace

std::vector<Include> IncludesOf(std::string_view text) {
  std::vector<Include> found;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without '\n' empties the text; a final '\n' adds no empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Include include;
    include.line = number;
    if (ParseLine(line, include)) found.push_back(std::move(include));
  }
  return found;
}

}  // namespace tree
