// How a run ended, for the trace's last line and, when the caller asks for
// it (VARDEX_STATUS=1), for the exit code. Set by the handlers as the
// exchange goes; the last one set is the outcome.
#pragma once

#include <string>

namespace outcome {

enum class TOutcome {
  StartFailed,   // the start itself failed: exit code 1 always
  Usage,         // an argument was missing
  Answer,        // some of the device's answer was printed
  Refused,       // "503 Too many users"
  NoPrompt,      // "Connect Time Out", or the device closed before its prompt
  NoConnection,  // "Connect Error"
  NoAnswer,      // the command went out, and nothing came back
};

void Set(TOutcome outcome);
TOutcome Get();

// The exit code of a run that got past the start: 0 unless VARDEX_STATUS is
// "1", then the code of the outcome.
int ExitCode();
// The trace's last line.
std::string EndLine(int exitCode);

}  // namespace outcome
