// Command-line options of zorvel-sim.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvel {

namespace replay {
struct Recording;
}

enum class Encoding { ShiftJis, EucJp, Jis };

struct Options {
  std::string bindAddress = "127.0.0.1";
  int port = 2323;       // 0: any free port
  std::string portFile;  // where the chosen port is written
  std::string password = "password";
  Encoding encoding = Encoding::ShiftJis;
  int maxUsers = 1;  // further connections are refused with a text
  std::string greeting = "ZORVEL-100 Ver 2.01\r\n>";
  bool silent = false;  // never greet (the client times out)
  bool echo = false;    // echo the command line like a terminal
  bool closeAfterAnswer = false;
  int answerDelayMs = 0;
  int idleLimitS = 60;      // a session that sends nothing this long is closed; 0: never
  bool once = false;        // exit when the first session ends
  bool background = false;  // return once listening, printing the process id
  std::string traceFile;    // where the wire trace goes; empty: none
  // --replay: each connection plays the run this vardex trace recorded.
  std::string replayFile;
  std::shared_ptr<const replay::Recording> recording;  // loaded from it
};

// What a command line asks for: serve with the options, or print a text.
enum class Request { Serve, Help, Version };

struct CommandLine {
  Request request = Request::Serve;
  Options options;
};

// Parses the words after the program name, GNU style: long options take
// their value after "=" or as the next word, the common ones have a short
// form. On a usage error returns nullopt and sets `error` to a text that
// names the option. Not thread-safe (getopt_long keeps global state).
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);
std::string UsageText();

}  // namespace zorvel
