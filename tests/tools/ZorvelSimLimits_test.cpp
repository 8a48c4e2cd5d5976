// The simulator's limits as its clients meet them: how many it serves, how
// long an idle one may hold a session, and how soon a session's end lets the
// next client in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/tools/SimProcess.h"

namespace {

using namespace testing_support;

// What a client gets first: the greeting or the refusal.
std::string FirstWords(int fd) {
  std::string got;
  const auto deadline = After(3);
  while (got.find(kPrompt) == std::string::npos && got.find("\r\n", 20) == std::string::npos &&
         WaitReadable(fd, deadline) && ReadSome(fd, got)) {
  }
  return got;
}

TEST(ZorvelSimLimits, MaxUsersGreetsExactlyThatManyAndRefusesTheNext) {
  for (int users : {1, 3}) {
    SCOPED_TRACE(users);
    Sim sim;
    Start(sim, {"--max-users=" + std::to_string(users)});
    std::vector<Fd> clients;
    for (int i = 0; i < users; ++i) {
      clients.push_back(ConnectLoopback(sim.port));
      EXPECT_EQ(FirstWords(clients.back().Get()), kGreeting) << "client " << i;
    }
    Fd over = ConnectLoopback(sim.port);
    EXPECT_EQ(FirstWords(over.Get()), "503 Too many users.\r\n");
    EXPECT_TRUE(SeesClose(over.Get(), After(2)));
  }
}

// With the default single session, a client that connects and stays silent
// holds it no longer than the idle limit.
TEST(ZorvelSimLimits, AClientThatSendsNothingIsClosedAtTheIdleLimit) {
  Sim sim;
  Start(sim, {"--idle-limit=2"});
  Fd idle = Greeted(sim.port);
  const auto greetedAt = SteadyClock::now();
  ASSERT_TRUE(SeesClose(idle.Get(), After(5))) << "still open after 5 s";
  const double seconds = Seconds(SteadyClock::now() - greetedAt);
  EXPECT_GE(seconds, 1.8);
  EXPECT_LT(seconds, 2.8);
  EXPECT_EQ(FirstWords(ConnectLoopback(sim.port).Get()), kGreeting) << "the next one is served";
}

// Out of descriptors, the listener rests up to a second; a session's end
// gives one back, and the client in the queue is served at once.
TEST(ZorvelSimLimits, ASessionsEndAtTheDescriptorLimitServesTheQueuedClientAtOnce) {
  Sim sim;
  Start(sim, {"--max-users=100"}, "ulimit -n 24");
  std::vector<Fd> clients;
  // One at a time, so the first it cannot take starts its rest as it comes.
  for (int i = 0; i < 30; ++i) {
    clients.push_back(ConnectLoopback(sim.port));
    std::string got;
    if (!ReadUntil(clients.back().Get(), kPrompt, got, AfterMs(i == 0 ? 2000 : 250))) break;
  }
  ASSERT_GT(clients.size(), 5u);
  ASSERT_LT(clients.size(), 24u) << "the limit did not hold";
  clients.front().Reset();
  const auto endedAt = SteadyClock::now();
  std::string got;
  ASSERT_TRUE(ReadUntil(clients.back().Get(), kPrompt, got, After(3))) << got;
  EXPECT_LT(Seconds(SteadyClock::now() - endedAt), 0.45) << "it finished its rest first";
}

}  // namespace
