#include "platform/rtl/Trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/rtl/Report.h"
#include "platform/rtl/internal/TraceFile.h"
#include "platform/rtl/internal/TraceSecrets.h"
#include "platform/rtl/internal/TraceStreams.h"
#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace {
namespace {

struct State {
  detail::TraceFile file;
  detail::Secrets secrets;
  detail::Streams streams{secrets};
  std::timespec start{};
  std::string line;  // the line being written
};

State& Trace() {
  static State state;
  return state;
}

long long MillisecondsSinceStart() {
  std::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::timespec& start = Trace().start;
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Where `line` may be cut so that no escape (\xNN, \\, \") is split:
// the end of the last whole one within `most` bytes.
std::size_t CutBefore(std::string_view line, std::size_t most) {
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t length = line[at] != '\\' ? 1 : at + 1 < line.size() && line[at + 1] == 'x' ? 4 : 2;
    if (at + length > most) break;
    at += length;
  }
  return at > 0 ? at : std::min(most, line.size());
}

// A finished line goes out as it is, or, when masks made it too long for
// one write, in pieces "<ms> (continued) ...", each searched again with the
// words in front of it.
void Put(const std::string& stamp, std::string& line) {
  State& t = Trace();
  constexpr std::size_t kMost = detail::kMostLine - 2;  // the newline, and one to end a torn line
  constexpr std::size_t kPiece = kMost / 2;             // room for masks that grow it
  if (line.size() <= kMost) {
    line += '\n';
    t.file.Write(line);
    return;
  }
  std::string_view rest = line;
  for (bool first = true; !rest.empty(); first = false) {
    std::size_t cut = CutBefore(rest, kPiece);
    std::string piece = first ? std::string() : stamp + " (continued) ";
    piece.append(rest.substr(0, cut));
    rest.remove_prefix(cut);
    if (!first) t.secrets.MaskLine(piece);
    if (piece.size() > kMost) piece = stamp + " (continued) " + std::string(detail::kHidden);
    t.file.Write(piece + '\n');
  }
}

// One line of the file: `text` behind its timestamp, searched as a whole for
// the secrets in every form: a timestamp, a count or hex digits that happen
// to read as one do not show either, and a line where one was found carries
// no count ([countFrom, countTo) of `text`, when it has one).
void WriteOne(const std::string& stamp, std::string_view text, std::size_t countFrom,
              std::size_t countTo) {
  State& t = Trace();
  std::string& out = t.line;  // kept, so a line costs no allocation
  out.assign(stamp).append(1, ' ').append(text);
  if (!t.secrets.Empty() && t.secrets.MaskLine(out) && countFrom != std::string::npos) {
    out.assign(stamp).append(1, ' ').append(text.substr(0, countFrom)).append(" (masked)");
    out.append(text.substr(countTo));
    t.secrets.MaskLine(out);
  }
  Put(stamp, out);
}

// `line`, or each of the lines it joins, under the moment of its block.
void WriteLine(const detail::Line& line) {
  const std::string stamp = std::to_string(line.at >= 0 ? line.at : MillisecondsSinceStart());
  std::string_view text = line.text;
  for (std::size_t countFrom = line.countFrom, countTo = line.countTo;;
       countFrom = countTo = std::string::npos) {
    const std::size_t end = text.find('\n');
    WriteOne(stamp, text.substr(0, end), countFrom, countTo);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// An event of the program's own words: bytes from outside in it are masked,
// then escaped.
void WriteEvent(std::string_view text) {
  State& t = Trace();
  detail::Line line;
  std::string masked = t.secrets.Empty() ? std::string(text) : t.secrets.Masked(text);
  for (char c : masked) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F)
      line.text += c;
    else
      detail::AppendEscaped(line.text, std::string_view(&c, 1), false);
  }
  WriteLine(line);
}

void WriteLines(const std::vector<detail::Line>& lines) {
  for (const detail::Line& line : lines) WriteLine(line);
}

}  // namespace

bool Start(const std::string& path) {
  State& t = Trace();
  if (!t.file.Open(path)) return false;
  ::clock_gettime(CLOCK_MONOTONIC, &t.start);
  return true;
}

void StartFromEnvironment(const char* variable, std::string_view program) {
  const char* path = ::getenv(variable);
  if (path == nullptr || *path == '\0') return;
  if (Start(path)) return;
  std::string line(program);
  line += ": trace file ";
  detail::AppendEscaped(line, path, false);
  line += " cannot be opened: ";
  line += std::strerror(errno);
  line += '\n';
  WriteNote(line);
}

bool On() { return Trace().file.IsOpen(); }

void Hide(std::string_view secret) { Trace().secrets.Add(secret); }

void Event(std::string_view text) {
  if (!On()) return;
  WriteEvent(text);
}

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  detail::AppendEscaped(out, Trace().secrets.Masked(bytes), true);
  out += '"';
  return out;
}

void Data(std::string_view stream, std::string_view bytes) { Received(stream, bytes, bytes); }

void Received(std::string_view stream, std::string_view raw, std::string_view converted) {
  if (!On()) return;
  std::vector<detail::Line> lines;
  Trace().streams.Block(stream, raw, converted, lines, MillisecondsSinceStart());
  WriteLines(lines);
}

void EndStream(std::string_view stream) {
  if (!On()) return;
  std::vector<detail::Line> lines;
  Trace().streams.End(stream, lines);
  WriteLines(lines);
}

void EndStreams() {
  if (!On()) return;
  std::vector<detail::Line> lines;
  Trace().streams.EndAll(lines);
  WriteLines(lines);
}

void Finish(std::string_view program) {
  if (!On()) return;
  EndStreams();
  State& t = Trace();
  if (t.file.Dropped() == 0) return;
  // Said in the file too, for whoever reads or plays it back without the
  // run's standard error (it may be left out as well).
  WriteEvent(std::to_string(t.file.Dropped()) +
             " trace lines could not be written at once and were left out");
  std::string report(program);
  report += ": " + std::to_string(t.file.Dropped()) +
            " trace lines could not be written at once and were left out\n";
  WriteNote(report);
}

}  // namespace rtl::trace
