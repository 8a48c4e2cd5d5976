#include "platform/rtl/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/rtl/internal/FdWrite.h"

namespace rtl::trace {
namespace {

constexpr std::size_t kWholeLimit = 4096;
constexpr std::size_t kShownEnd = 512;
constexpr std::string_view kHidden = "****";

int g_fd = -1;
std::string g_secret;
std::timespec g_start{};

long long MillisecondsSinceStart() {
  std::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - g_start.tv_sec) * 1000LL + (now.tv_nsec - g_start.tv_nsec) / 1000000;
}

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

void AppendText(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '"';
  for (unsigned char b : bytes) {
    switch (b) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b >= 0x20 && b < 0x7F) {
          out += static_cast<char>(b);
        } else {
          out += "\\x";
          out += kDigits[b >> 4];
          out += kDigits[b & 15];
        }
    }
  }
  out += '"';
}

void WriteLine(std::string_view text) {
  std::string line = std::to_string(MillisecondsSinceStart());
  line += ' ';
  line += text;
  // Once more over the whole line: a secret that happens to read like a
  // count, a time or hex digits does not show either.
  line = Masked(line, g_secret);
  line += '\n';
  // A trace that cannot be written must not change the run.
  (void)detail::WriteAll(g_fd, line);
}

}  // namespace

std::string Quoted(std::string_view bytes) {
  std::string out;
  AppendText(out, bytes);
  return out;
}

std::string Masked(std::string_view text, std::string_view secret) {
  std::string out(text);
  if (secret.empty()) return out;
  for (std::size_t at = out.find(secret); at != std::string::npos;
       at = out.find(secret, at + kHidden.size()))
    out.replace(at, secret.size(), kHidden);
  return out;
}

std::string RenderData(std::string_view event, std::string_view bytes, std::string_view secret) {
  std::string line(event);
  line += ' ' + std::to_string(bytes.size()) + " bytes";
  std::string shown = Masked(bytes, secret);
  if (shown != bytes) line += " (masked)";
  if (shown.size() <= kWholeLimit) {
    line += ':';
    AppendHex(line, shown);
    line += ' ';
    AppendText(line, shown);
    return line;
  }
  std::string_view all = shown;
  std::string_view head = all.substr(0, kShownEnd), tail = all.substr(all.size() - kShownEnd);
  line += ", first and last 512:";
  AppendHex(line, head);
  line += " ...";
  AppendHex(line, tail);
  line += ' ';
  AppendText(line, head);
  line += " ... ";
  AppendText(line, tail);
  return line;
}

bool Start(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (g_fd >= 0) ::close(g_fd);
  g_fd = fd;
  ::clock_gettime(CLOCK_MONOTONIC, &g_start);
  return true;
}

void StartFromEnvironment(const char* variable, std::string_view program) {
  const char* path = ::getenv(variable);
  if (path == nullptr || *path == '\0') return;
  if (Start(path)) return;
  std::string line(program);
  line += ": trace file ";
  line += path;
  line += " cannot be opened: ";
  line += std::strerror(errno);
  line += '\n';
  (void)detail::WriteAll(STDERR_FILENO, line);
}

bool On() { return g_fd >= 0; }

void Hide(std::string_view secret) { g_secret = secret; }

void Event(std::string_view text) {
  if (!On()) return;
  WriteLine(text);
}

void Data(std::string_view event, std::string_view bytes) {
  if (!On()) return;
  WriteLine(RenderData(event, bytes, g_secret));
}

}  // namespace rtl::trace
