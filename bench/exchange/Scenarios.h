// The runs of the side-by-side table, each measured once per round: plain
// programs, and exchanges with a device that the benchmark plays itself on
// 127.0.0.1 (prompt, command, one short answer block, close).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/support/MeasuredRun.h"
#include "bench/support/Output.h"

namespace exchange {

// One measured run.
struct Sample {
  bool ok = false;
  std::string problem;  // what was wrong when not ok
  bench::RunFigures figures;
  std::optional<double> promptToCommand;  // the device's prompt to the command on the wire
  std::optional<double> blockToReader;    // the answer sent to the reader having all of it
};

// What the device expects and answers.
struct Script {
  std::string command;           // argument 3; the wire gets it and CR
  std::string answer;            // one block, Shift_JIS
  std::string answerOnTerminal;  // the same in UTF-8, as a UTF-8 terminal shows it
};
Script DefaultScript();

// A program that needs no device; ok when it exits with `exitCode` (any
// normal exit when nullopt) and, if `wantOutput`, prints something.
Sample PlainRun(const std::vector<std::string>& argv, std::optional<int> exitCode,
                bool wantOutput = false);

// How a client is started against the device's port.
struct Client {
  std::vector<std::string> before;  // the program and words before the address
  std::vector<std::string> after;   // words after the port
  std::string input;                // its standard input (empty: /dev/null)
  const std::vector<std::string>* environment = nullptr;
  bool promptTimed = true;  // false when it sends without waiting for the prompt
};

// One exchange; ok when the wire got the command and CR, `out` got exactly
// `expected` and the client exited with 0.
Sample DeviceExchange(const Client& client, const Script& script, bench::OutputSink& out,
                      const std::string& expected);

}  // namespace exchange
