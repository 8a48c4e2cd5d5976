// A reader slower than the device: every byte that vardex's socket had
// received before the 2 s limit is printed, however long the writes of the
// earlier blocks kept vardex busy; and a flood read at full speed still ends
// 2 s after the first answer block. The real vardex binary against a
// scripted device on 127.0.0.1; what the socket had received is read on the
// device's side, from the bytes its kernel saw acknowledged.
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/e2e/DeviceExchange.h"
#include "tests/e2e/StreamPattern.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::DeviceSession;
using e2e::kGreeting;

constexpr std::uint64_t kAnswerBytes = 4'000'000;
constexpr auto kSampleAt = std::chrono::milliseconds(1900);

// The bytes the peer of `fd` has acknowledged: on loopback, what its socket
// had received by now, read or not.
std::uint64_t BytesAcknowledged(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_bytes_acked;
}

struct SlowRun {
  e2e::Exchange x;
  std::uint64_t printed = 0;
  std::string mismatch;
  std::uint64_t receivedInTime = 0;  // by the socket, 1.9 s after the first block
  Clock::time_point firstAt;
};

// The device greets, takes the command and sends `answerBytes` of its answer
// at once, as fast as vardex's socket takes them; a side thread notes what
// that socket had received 1.9 s after the first block.
SlowRun RunAgainstAnswer(const e2e::StdoutReader& reader, std::uint64_t answerBytes) {
  SlowRun r;
  e2e::PatternChecker printed(e2e::TextLines());
  e2e::RunOptions options;
  options.reader = reader;
  options.reader.onChunk = [&](std::string_view chunk) { printed.Consume(chunk); };
  options.limitMs = 20000;
  r.x = e2e::RunExchange(
      [&](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        r.firstAt = Clock::now();
        const std::uint64_t greeting = BytesAcknowledged(d.Get());
        std::thread sampler([&r, greeting, fd = d.Get()] {
          std::this_thread::sleep_until(r.firstAt + kSampleAt);
          r.receivedInTime = BytesAcknowledged(fd) - greeting;
        });
        d.Flood(e2e::TextLines(), answerBytes);
        sampler.join();
        d.WaitForRunEnd();
      },
      options);
  r.printed = printed.Bytes();
  r.mismatch = printed.Mismatch();
  return r;
}

TEST(VardexSlowReader, EveryByteTheSocketHeldBeforeTheLimitIsPrinted) {
  struct Case {
    const char* name;
    int stallMs;
    std::uint64_t bytesPerSecond;
  } cases[] = {
      {"a reader that stalls 4 s", 4000, 0},
      {"a reader that takes 4 KiB every 50 ms", 0, 4096 * 20},
  };
  for (const Case& c : cases) {
    for (bool nonBlocking : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (nonBlocking ? ", non-blocking" : ", blocking"));
      e2e::StdoutReader reader;
      reader.stallMs = c.stallMs;
      reader.bytesPerSecond = c.bytesPerSecond;
      reader.nonBlocking = nonBlocking;
      SlowRun r = RunAgainstAnswer(reader, kAnswerBytes);
      EXPECT_TRUE(e2e::EndedCleanly(r.x.run)) << r.x.run.err;
      EXPECT_EQ(r.mismatch, "") << "the answer must arrive as it was sent";
      EXPECT_GT(r.receivedInTime, 0u) << "the device's sample failed";
      EXPECT_GE(r.printed, r.receivedInTime)
          << "bytes the socket had received 1.9 s after the first block were not printed";
      ::testing::Test::RecordProperty(
          std::string(c.name) + (nonBlocking ? " non-blocking" : " blocking"),
          std::to_string(r.receivedInTime) + " received in time, " + std::to_string(r.printed) +
              " printed");
    }
  }
}

// The device sends without end, faster than vardex reads: the run
// ends 2 s after the first block all the same, whatever it still holds.
TEST(VardexSlowReader, AFloodReadAtFullSpeedStillEndsTwoSecondsAfterTheFirstBlock) {
  SlowRun r;
  e2e::PatternChecker printed(e2e::TextLines());
  e2e::RunOptions options;
  options.reader.onChunk = [&](std::string_view chunk) { printed.Consume(chunk); };
  r.x = e2e::RunExchange(
      [&](DeviceSession& d) {
        d.Send(kGreeting);
        d.ReadCommand();
        r.firstAt = Clock::now();
        d.Flood(e2e::TextLines());  // until vardex has gone: more than 6 s of it
      },
      options);
  EXPECT_TRUE(e2e::EndedCleanly(r.x.run));
  EXPECT_TRUE(e2e::EndedWithin(r.x.run, r.firstAt, {"2000 ms after the first block", 1750, 2250}));
  EXPECT_EQ(printed.Mismatch(), "");
}

}  // namespace
