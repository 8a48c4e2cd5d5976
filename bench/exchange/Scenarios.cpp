/*
 * Measures single runs for the table. PlainRun starts a program with its stdout going to a pipe or
 * nowhere, and judges it by its exit and, when asked, by whether it printed. DeviceExchange
 * listens on loopback and starts the client against that port. It then accepts the connection,
 * plays the device through PlayDevice, waits for the expected bytes on the output sink, hangs up,
 * and collects the run's figures. Each wait has a deadline kStepSeconds ahead, and trouble found
 * here is recorded as text in Sample::problem, with ok left false.
 */
#include "bench/exchange/Scenarios.h"

#include <sys/wait.h>

#include <utility>

#include "bench/support/Figures.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tools/encode/FromUtf8.h"

namespace exchange {
namespace {

using testing_support::After;
using Clock = testing_support::SteadyClock;
using testing_support::Fd;

// Every wait of one run ends by then, so a broken run cannot stall the table.
constexpr double kStepSeconds = 7;

// Used when a run gives no figures; ok keeps its default of false.
Sample Failed(std::string problem) {
  Sample sample;
  sample.problem = std::move(problem);
  return sample;
}

std::string ExitText(const bench::RunFigures& f) { return "status " + std::to_string(f.status); }

// A pipe that holds `input` and is closed for writing: the client's stdin.
Fd InputHolding(const std::string& input) {
  testing_support::Pipe pipe = testing_support::MakePipe();
  testing_support::WriteAll(pipe.write.Get(), input);
  return std::move(pipe.read);
}

std::vector<std::string> ClientArgs(const Client& client, int port) {
  std::vector<std::string> argv = client.before;
  argv.push_back("127.0.0.1");
  argv.push_back(std::to_string(port));
  argv.insert(argv.end(), client.after.begin(), client.after.end());
  return argv;
}

// The device's side: prompt, command, answer; the times of each step.
struct DeviceSteps {
  std::string problem;
  std::string wire;
  Clock::time_point prompted, commanded, sent;
};

DeviceSteps PlayDevice(const Fd& device, const Script& script, Clock::time_point deadline) {
  DeviceSteps steps;
  steps.prompted = Clock::now();
  if (!testing_support::TrySendAll(device.Get(), ">"))
    steps.problem = "the prompt could not be sent";
  // Reads the command and its CR, at least 14 bytes for the 13-byte default command; anything
  // extra then fails the exact comparison below.
  if (steps.problem.empty() &&
      !testing_support::ReadAtLeast(device.Get(), script.command.size() + 1, steps.wire, deadline))
    steps.problem = "no command on the wire";
  // Taken even after a failure; DeviceExchange uses it only when the client waits for the prompt.
  steps.commanded = Clock::now();
  if (steps.problem.empty() && steps.wire != script.command + "\r")
    steps.problem = "wrong command on the wire: " + bench::Printable(steps.wire);
  if (steps.problem.empty() && !testing_support::TrySendAll(device.Get(), script.answer))
    steps.problem = "the answer could not be sent";
  steps.sent = Clock::now();
  return steps;
}

}  // namespace

Script DefaultScript() {
  // The wire gets the text in CP932 and the terminal row expects the UTF-8 original; the text ends
  // in CR LF and the next prompt.
  const std::string text = "状態: 正常 ｵﾝﾗｲﾝ\r\n>";
  return {"*password#STS", encode::FromUtf8(text, "CP932"), text};
}

Sample PlainRun(const std::vector<std::string>& argv, std::optional<int> exitCode,
                bool wantOutput) {
  auto out = wantOutput ? bench::PipeOutput() : bench::NullOutput();
  bench::MeasuredRun run(argv, {-1, out->ProgramFd(), -1});
  out->Started();
  const auto figures = run.Finish(After(kStepSeconds));
  if (!figures) return Failed(run.Problem());
  out->Drain(After(kStepSeconds));
  Sample sample;
  sample.figures = *figures;
  // With no exit code any normal exit counts; death by a signal never does.
  const bool exited = exitCode ? figures->ExitedWith(*exitCode) : WIFEXITED(figures->status);
  sample.ok = exited && (!wantOutput || !out->Seen().empty());
  if (!exited) sample.problem = ExitText(*figures);
  if (exited && !sample.ok) sample.problem = "printed nothing";
  return sample;
}

Sample DeviceExchange(const Client& client, const Script& script, bench::OutputSink& out,
                      const std::string& expected) {
  testing_support::LoopbackListener listener(4);
  Fd input = client.input.empty() ? Fd() : InputHolding(client.input);
  bench::MeasuredRun run(ClientArgs(client, listener.Port()), {input.Get(), out.ProgramFd(), -1},
                         client.environment);
  out.Started();
  // The client has been started with its stdin, so this process lets go of its handle on it.
  input.Reset();

  const auto deadline = After(kStepSeconds);
  Fd device = listener.Accept(deadline);
  if (!device) return Failed("no connection");
  const DeviceSteps steps = PlayDevice(device, script, deadline);
  // Waits for output only if the device side went right; seen is taken either way but is used only
  // when shown.
  const bool shown = steps.problem.empty() && out.WaitFor(expected.size(), deadline);
  const auto seen = Clock::now();
  device.Reset();  // the device hangs up: the client ends at once

  const auto figures = run.Finish(After(kStepSeconds));
  if (!figures) return Failed(run.Problem());
  out.Drain(After(kStepSeconds));

  Sample sample;
  sample.figures = *figures;
  // A client that sends without waiting for the prompt gets no prompt latency, as its command may
  // come before the prompt.
  if (client.promptTimed)
    sample.promptToCommand = testing_support::Seconds(steps.commanded - steps.prompted);
  if (shown) sample.blockToReader = testing_support::Seconds(seen - steps.sent);
  sample.problem = steps.problem;
  // A device-side problem takes precedence, then wrong output, then a bad exit.
  if (sample.problem.empty() && out.Seen() != expected)
    sample.problem = "output " + bench::Printable(out.Seen());
  if (sample.problem.empty() && !figures->ExitedWith(0)) sample.problem = ExitText(*figures);
  sample.ok = sample.problem.empty();
  return sample;
}

}  // namespace exchange
