// A start that fails for want of memory ends as every failed start does: the
// run-time library's report on standard output and exit code 1, never an abort.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

struct LimitedRun {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  std::string out;
};

// Runs vardex with its address space limited to `limitKb`: the limit is set
// in the child right before the program replaces it, so no shell has to hold
// the arguments under the limit too.
LimitedRun RunLimited(int limitKb, const std::vector<std::string>& args) {
  std::vector<std::string> words = {VARDEX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  LimitedRun run;
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    rlimit limit{static_cast<rlim_t>(limitKb) * 1024, static_cast<rlim_t>(limitKb) * 1024};
    ::setrlimit(RLIMIT_AS, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exited = WIFEXITED(status);
  if (run.exited) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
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

  auto start = std::chrono::steady_clock::now();
  LimitedRun r = RunLimited(limit, args);
  auto took = std::chrono::steady_clock::now() - start;
  SCOPED_TRACE(::testing::Message() << "limit " << limit << " KiB");
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = "bad_alloc" + Sjis("がﾓｼﾞｭｰﾙ vardex の ");
  EXPECT_EQ(r.out.substr(0, head.size()), head) << Hex(r.out);
  EXPECT_EQ(r.out.substr(r.out.size() - 3), ".\r\n") << Hex(r.out);
  EXPECT_LT(took, std::chrono::milliseconds(1000)) << "no connection is attempted";
}

}  // namespace
