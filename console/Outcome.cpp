/*
 * Keeps the run's outcome in one file-local value, each Set replacing it, and maps it to an exit
 * code and a trace word. EndLine names the current outcome, whatever exit code it is passed.
 */
#include "console/Outcome.h"

#include <cstdlib>
#include <string_view>

namespace outcome {
namespace {

// Until a handler sets another outcome, the run counts as failed at its start.
TOutcome current = TOutcome::StartFailed;

struct TCode {
  int code;
  std::string_view name;
};

// The codes a script sees with VARDEX_STATUS=1 (those of the manual's former
// shell wrapper, 3 to 6), and the words of the trace.
TCode CodeOf(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::StartFailed:
      return {1, "start failed"};
    case TOutcome::Usage:
      return {2, "usage"};
    case TOutcome::Answer:
      return {0, "answer"};
    case TOutcome::Refused:
      return {3, "refused (Too)"};
    case TOutcome::NoPrompt:
      return {4, "no prompt (Connect Time Out)"};
    case TOutcome::NoConnection:
      return {5, "no connection (Connect Error)"};
    case TOutcome::NoAnswer:
      return {6, "prompt but no answer"};
  }
  // Reached only for a value outside the enum's named ones.
  return {0, "?"};
}

bool StatusAsked() {
  const char* value = std::getenv("VARDEX_STATUS");
  // Any other value, "01" or "true" included, keeps the exit code 0.
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

void Set(TOutcome outcome) { current = outcome; }

TOutcome Get() { return current; }

int ExitCode() { return StatusAsked() ? CodeOf(current).code : 0; }

std::string EndLine(int exitCode) {
  return "end, exit code " + std::to_string(exitCode) + " (" + std::string(CodeOf(current).name) +
         ")";
}

}  // namespace outcome
