/*
 * Reads a trace's text back into numbered lines and picks apart the data lines among them.
 * SplitTrace checks that each newline-ended line is printable ASCII with a non-negative
 * millisecond count, a space and an event, and joins "(continued) " pieces onto the line before.
 * ParseData then takes one joined event and, for a given stream name, reads its head, its hex
 * pairs and, for a block shown by its ends, a second run of hex after " ...". The helpers take a
 * string_view by reference and consume what they read, leaving the rest for the next step.
 */
#include "tools/zorvel-sim/TraceLines.h"

#include <charconv>

namespace zorvel::replay {
namespace {

constexpr std::string_view kPiece = "(continued) ";

bool ReadNumber(std::string_view& text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars also accepts a leading minus and fails on overflow; both are refused, so "-5 x" and
  // a twenty-digit count read as no number.
  if (ec != std::errc() || out < 0) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool Printable(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::optional<TraceLine> ReadLine(std::string_view text, std::size_t number) {
  TraceLine line;
  line.number = number;
  // After the number there must be a space and at least one character of event: "120 " alone is
  // refused.
  if (!Printable(text) || !ReadNumber(text, line.at) || text.size() < 2 || text[0] != ' ')
    return std::nullopt;
  line.event = text.substr(1);
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// " XX XX ..." as bytes, up to what is not such a pair.
std::string ReadHex(std::string_view& text) {
  std::string bytes;
  // A pair counts only when a space or the end follows it, so " 5A4F" yields nothing, and
  // lowercase digits stop the run; " 5A 4F \"ZO\"" gives two bytes and leaves " \"ZO\"".
  while (text.size() >= 3 && text[0] == ' ' && HexDigit(text[1]) >= 0 && HexDigit(text[2]) >= 0 &&
         (text.size() == 3 || text[3] == ' ')) {
    bytes += static_cast<char>(HexDigit(text[1]) * 16 + HexDigit(text[2]));
    text.remove_prefix(3);
  }
  return bytes;
}

bool Skip(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// What stands between the stream's name and the hex: "(masked)", "N bytes",
// each with ", first and last K" for a block shown by its ends.
bool ReadHead(std::string_view& rest, DataLine& line) {
  if (Skip(rest, "(continued)")) {
    line.kind = DataLine::Kind::Continued;
  } else if (Skip(rest, "(masked)")) {
    line.masked = true;
  } else {
    long long count = 0;
    if (!ReadNumber(rest, count) || !Skip(rest, " bytes")) return false;
    line.count = static_cast<std::size_t>(count);
  }
  // A continued line carries no count and no ends part, so only a head line can become Ends.
  if (line.kind != DataLine::Kind::Continued && Skip(rest, ", first and last ")) {
    long long ends = 0;
    if (!ReadNumber(rest, ends)) return false;
    line.kind = DataLine::Kind::Ends;
  }
  return Skip(rest, ":");
}

}  // namespace

std::optional<std::vector<TraceLine>> SplitTrace(std::string_view text, std::string& error) {
  std::vector<TraceLine> lines;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      error = "line " + std::to_string(number) + " is cut (it has no line end)";
      return std::nullopt;
    }
    std::optional<TraceLine> line = ReadLine(text.substr(0, end), number);
    text.remove_prefix(end + 1);
    if (!line) {
      error = "line " + std::to_string(number) + " is not a line of a vardex trace";
      return std::nullopt;
    }
    // A piece before any line has nothing to join and stays a line of its own.
    if (line->event.starts_with(kPiece) && !lines.empty())
      lines.back().event += line->event.substr(kPiece.size());
    else
      lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<DataLine> ParseData(std::string_view event, std::string_view stream, bool& bad) {
  bad = false;
  if (!event.starts_with(stream) || event.substr(stream.size(), 1) != " ") return std::nullopt;
  std::string_view rest = event.substr(stream.size() + 1);
  DataLine line;
  if (rest == "(not shown)") {
    line.kind = DataLine::Kind::NotShown;
    return line;
  }
  if (!ReadHead(rest, line)) return std::nullopt;  // another event of the stream
  line.bytes = ReadHex(rest);
  if (line.kind == DataLine::Kind::Ends) {
    // For Ends the first hex must be followed by " ..." and the last bytes; without it the line
    // stays bad even if the rest reads.
    bad = !Skip(rest, " ...");
    line.last = ReadHex(rest);
  }
  // Every data line must end its hex at the quoted text and show at least one byte.
  bad = bad || !rest.starts_with(" \"") || line.bytes.empty();
  if (bad) return std::nullopt;
  return line;
}

}  // namespace zorvel::replay
