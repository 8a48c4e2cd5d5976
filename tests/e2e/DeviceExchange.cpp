#include "tests/e2e/DeviceExchange.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace e2e {

Exchange RunExchange(FakeDevice::Script script, const RunOptions& options,
                     const std::string& command) {
  FakeDevice device(std::move(script));
  Exchange exchange;
  // The device is constructed, and listening, before the program starts, so the program's connect
  // finds it.
  exchange.run = RunProgram(VARDEX_BINARY, {"127.0.0.1", device.Port(), command}, options);
  // Finish runs only after RunProgram returned, so it signals the end of the run to the script and
  // the log covers everything the device saw.
  exchange.device = device.Finish();
  return exchange;
}

std::vector<Exchange> RunConcurrently(std::size_t count, std::size_t atOnce,
                                      const std::function<Exchange(std::size_t index)>& run) {
  std::vector<Exchange> results(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  // min(count, atOnce) workers: count 5 and atOnce 2 start two threads; atOnce 0 starts none and
  // every result stays default.
  for (std::size_t w = 0; w < std::min(count, atOnce); ++w)
    workers.emplace_back([&] {
      // The atomic post-increment hands each index to exactly one worker, and each writes only its
      // own slot, so results needs no lock.
      for (std::size_t i; (i = next++) < count;) results[i] = run(i);
    });
  for (std::thread& worker : workers) worker.join();
  return results;
}

namespace {

::testing::AssertionResult Within(const char* what, long long ms, const Limit& limit) {
  // Half-open range: fromMs counts as inside, toMs does not, so 1500 ms fails kAtOnce.
  if (ms >= limit.fromMs && ms < limit.toMs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ms << " ms, expected " << limit.name << " ("
                                       << limit.fromMs << " to " << limit.toMs << " ms)";
}

}  // namespace

::testing::AssertionResult EndedWithin(const RunResult& run, const Limit& limit) {
  return Within("ran ", run.elapsed.count(), limit);
}

::testing::AssertionResult EndedWithin(const RunResult& run,
                                       std::chrono::steady_clock::time_point from,
                                       const Limit& limit) {
  // Measured from a moment the test recorded, such as the first block sent, instead of the
  // program's start.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.endedAt - from);
  return Within("ended ", ms.count(), limit);
}

::testing::AssertionResult EndedCleanly(const RunResult& run) {
  // A run the test killed is reported as such before its signal or exit code is looked at.
  if (run.timedOut) return ::testing::AssertionFailure() << "still running; killed by the test";
  if (!run.exited) return ::testing::AssertionFailure() << "ended by signal " << run.signal;
  if (run.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << run.exitCode;
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
