/*
 * Implements the device protocol as string functions. Receive splits bytes into lines, Reply adds
 * the optional echo, and Answer checks the leading '*', then the password, then the command. Every
 * answer ends with the prompt.
 */
#include "tools/zorvel-sim/Device.h"

#include <cctype>

#include "tools/zorvel-sim/Encoding.h"

namespace zorvel {
namespace {

constexpr const char* kPrompt = ">";

bool AllDigits(const std::string& s) {
  // An empty string fails, so "POR" alone gets Command Error.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

}  // namespace

std::string Device::Greeting() const { return FOptions.silent ? "" : FOptions.greeting; }

std::string Device::Refusal() { return "503 Too many users.\r\n"; }

std::string Device::Receive(std::string_view bytes) {
  std::string out;
  Receive(bytes, [&](const std::string& line) { out += Reply(line); });
  return out;
}

void Device::Receive(std::string_view bytes,
                     const std::function<void(const std::string&)>& onLine) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (FLine.empty()) continue;  // the LF of a CR LF, or an empty line
      onLine(FLine);
      FLine.clear();
    } else if (FLine.size() < 4096) {
      FLine += c;
    }
  }
}

std::string Device::Reply(const std::string& line) const {
  return (FOptions.echo ? line + "\r\n" : std::string()) + Answer(line);
}

std::string Device::Masked(const std::string& line) {
  auto hash = line.rfind('#');
  if (hash == std::string::npos) return "****";
  // Masked("*1234#STS") gives "*****#STS": the leading '*' is kept, then "****" appears whatever
  // the password's length.
  return (line[0] == '*' ? "*" : "") + std::string("****") + line.substr(hash);
}

std::string Device::Answer(const std::string& line) const {
  auto hash = line.find('#');
  if (line.empty() || line[0] != '*' || hash == std::string::npos)
    return "Syntax Error\r\n" + std::string(kPrompt);
  // Splits at the first '#': in "*ab#c#d" the password is "ab" and the command is "c#d".
  std::string password = line.substr(1, hash - 1);
  std::string command = line.substr(hash + 1);
  if (password != FOptions.password) return "Password Error\r\n" + std::string(kPrompt);
  // rfind at position 0 tests for a prefix: "POR12" answers "POR12 OK", while "POR1a" falls
  // through to Command Error.
  if (command.rfind("POR", 0) == 0 && AllDigits(command.substr(3)))
    return command + " OK\r\n" + kPrompt;
  // The status text is encoded in the configured encoding before the prompt is added.
  if (command == "STS") return Encode("状態: 正常 ｵﾝﾗｲﾝ\r\n", FOptions.encoding) + kPrompt;
  if (command == "VER") return "ZORVEL-100 Ver 2.01\r\n" + std::string(kPrompt);
  return "Command Error\r\n" + std::string(kPrompt);
}

}  // namespace zorvel
