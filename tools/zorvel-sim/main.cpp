// zorvel-sim: a simulated ZORVEL device on a Telnet-like TCP port, for demos,
// manual tests and scripts that drive vardex without real hardware.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/ProcessStart.h"
#include "platform/rtl/Report.h"
#include "tools/zorvel-sim/Background.h"
#include "tools/zorvel-sim/Options.h"
#include "tools/zorvel-sim/Replay.h"
#include "tools/zorvel-sim/Server.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: none of its sockets, pipes or files
  // may become standard input, output or error.
  rtl::PrepareProcess();
  std::string error;
  auto line = zorvel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) {
    rtl::WriteNote("zorvel-sim: " + error + "\nTry 'zorvel-sim --help' for more information.\n");
    return kUsageError;
  }
  switch (line->request) {
    case zorvel::Request::Help:
      std::fputs(zorvel::UsageText().c_str(), stdout);
      return 0;
    case zorvel::Request::Version:
      std::puts("zorvel-sim (VARDEX) " VARDEX_VERSION);
      return 0;
    case zorvel::Request::Serve:
      break;
  }
  if (!line->options.replayFile.empty() && !zorvel::replay::Load(line->options)) return kUsageError;
  if (!line->options.background) return zorvel::Serve(line->options);
  int ready = zorvel::background::Start();
  if (ready < 0) return 1;
  return zorvel::Serve(line->options, [ready] { zorvel::background::Ready(ready); });
}
