#include "platform/rtl/Trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// `text` is plain ASCII already, but for what callers put in from outside.
void WriteLine(std::string_view text) {
  State& t = Trace();
  std::string line = std::to_string(MillisecondsSinceStart()) + ' ';
  for (char c : t.secrets.Masked(text)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F)
      line += c;
    else
      detail::AppendEscaped(line, std::string_view(&c, 1), false);
  }
  // Once more over the whole line: a secret that happens to read like a
  // count, a time, hex digits or an escape does not show either.
  line = t.secrets.MaskedLine(line);
  line += '\n';
  t.file.Write(line);
}

void WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteLine(line);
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
  WriteLine(text);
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
  std::vector<std::string> lines;
  Trace().streams.Block(stream, raw, converted, lines);
  WriteLines(lines);
}

void EndStream(std::string_view stream) {
  if (!On()) return;
  std::vector<std::string> lines;
  Trace().streams.End(stream, lines);
  WriteLines(lines);
}

void EndStreams() {
  if (!On()) return;
  std::vector<std::string> lines;
  Trace().streams.EndAll(lines);
  WriteLines(lines);
}

void Finish(std::string_view program) {
  if (!On()) return;
  EndStreams();
  State& t = Trace();
  if (t.file.Dropped() == 0) return;
  std::string report(program);
  report += ": " + std::to_string(t.file.Dropped()) +
            " trace lines could not be written at once and were left out\n";
  WriteNote(report);
}

}  // namespace rtl::trace
