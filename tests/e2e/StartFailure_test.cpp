// A start that fails for want of memory ends as every failed start does: the
// run-time library's report on standard output and exit code 1, never an abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/Sjis.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARDEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARDEX_UNDER_ASAN 1
#endif
#endif

namespace {

using testing_support::Hex;
using testing_support::Sjis;

// Runs vardex with its address space limited to `limitKb`.
e2e::RunResult RunLimited(int limitKb, const std::vector<std::string>& args) {
  std::vector<std::string> shellArgs = {
      "-c", "ulimit -v " + std::to_string(limitKb) + " && exec \"$0\" \"$@\"", VARDEX_BINARY};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return e2e::RunProgram("/bin/sh", shellArgs);
}

// The smallest limit, to 64 KiB, under which the usage run still ends normally.
int SmallestLimitForAUsageRun() {
  int low = 512, high = 1 << 20;  // fails, succeeds
  while (high - low > 64) {
    int mid = (low + high) / 2;
    (RunLimited(mid, {}).exitCode == 0 ? high : low) = mid;
  }
  return high;
}

TEST(VardexStart, ArgumentsThatDoNotFitInMemoryGiveTheFatalReportAndExitCode1) {
#ifdef VARDEX_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's own reservations do not fit under an address-space limit";
#endif
  // Fifteen words of 120 000 bytes: on the stack at the start, and as much
  // again once the program copies them, which the limit leaves no room for.
  std::vector<std::string> args = {"127.0.0.1", "1"};
  const int words = 15, wordBytes = 120000;
  for (int i = 0; i < words; ++i) args.push_back(std::string(wordBytes, 'a' + i));
  int argumentsKb = words * wordBytes / 1024;
  int limit = SmallestLimitForAUsageRun() + argumentsKb * 3 / 2;

  e2e::RunResult r = RunLimited(limit, args);
  SCOPED_TRACE(::testing::Message() << "limit " << limit << " KiB");
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  const std::string head = "bad_alloc" + Sjis("がﾓｼﾞｭｰﾙ vardex の ");
  EXPECT_EQ(r.out.substr(0, head.size()), head) << Hex(r.out);
  EXPECT_EQ(r.out.substr(r.out.size() - 3), ".\r\n") << Hex(r.out);
  EXPECT_LT(r.elapsed.count(), 1000) << "no connection is attempted";
}

}  // namespace
