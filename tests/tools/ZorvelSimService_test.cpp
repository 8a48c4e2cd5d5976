// The simulator as its clients meet it: one client's behaviour never holds
// the others back, answers keep their own timing, its memory stays bounded,
// and a stop signal ends it in any state.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Clock.h"
#include "tests/support/Fd.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ProcessCpu.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/SimProcess.h"

namespace {

using namespace testing_support;

// A client with a small receive buffer that sends commands and reads
// nothing: 32 MB, or until the simulator has taken no more of them for 300 ms.
Fd Flooding(int port) {
  Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int small = 4096;
  ::setsockopt(c.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(c.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::fcntl(c.Get(), F_SETFL, O_NONBLOCK);
  std::string commands;
  for (int i = 0; i < 1000; ++i) commands += "*password#VER\r";
  const auto limit = After(20);
  for (std::size_t sent = 0; sent < (32u << 20) && SteadyClock::now() < limit;) {
    ssize_t n = ::send(c.Get(), commands.data(), commands.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{c.Get(), POLLOUT, 0};
    if (::poll(&p, 1, 300) == 0) break;  // it reads no more
    if (p.revents & (POLLERR | POLLHUP)) break;
  }
  return c;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST(ZorvelSimService, AnotherClientIsGreetedWhileOneFloodsAndNeverReads) {
  Sim sim;
  Start(sim, {"--max-users=8"});
  Fd flood = Flooding(sim.port);
  const auto start = SteadyClock::now();
  Fd other = ConnectLoopback(sim.port);
  std::string got;
  EXPECT_TRUE(ReadUntil(other.Get(), kPrompt, got, AfterMs(500))) << got;
  EXPECT_LT(Seconds(SteadyClock::now() - start), 0.5);
  SendAll(other.Get(), "*password#POR3\r");
  got.clear();
  EXPECT_TRUE(ReadUntil(other.Get(), "POR3 OK\r\n>", got, AfterMs(500))) << got;
}

TEST(ZorvelSimService, AClientThatLeavesItsAnswersUnreadIsClosedAfterAFewSeconds) {
  Sim sim;
  Start(sim, {"--max-users=8"});
  Fd flood = Flooding(sim.port);
  const auto stalled = SteadyClock::now();
  // It is closed with its commands unread: a reset, which shows without reading.
  pollfd p{flood.Get(), POLLRDHUP, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the flooding session is open after 10 s";
  EXPECT_GE(Seconds(SteadyClock::now() - stalled), 2.0) << "closed before a few seconds passed";
}

TEST(ZorvelSimService, AtItsDescriptorLimitItRestsAndServesTheQueueAsSessionsEnd) {
  Sim sim;
  Start(sim, {"--max-users=100"}, "ulimit -n 32");
  std::vector<Fd> clients;
  for (int i = 0; i < 60; ++i) clients.push_back(ConnectLoopback(sim.port));
  // The ones it took are greeted; the rest wait in its queue.
  std::size_t greeted = 0;
  for (; greeted < clients.size(); ++greeted) {
    std::string got;
    if (!ReadUntil(clients[greeted].Get(), kPrompt, got, AfterMs(greeted == 0 ? 2000 : 300))) break;
  }
  ASSERT_GT(greeted, 10u);
  ASSERT_LT(greeted, 32u) << "the limit did not hold";

  const double before = CpuSecondsOf(sim.pid);
  // Three seconds in which nothing happens: an idle simulator's time.
  WaitReadable(sim.errors.Get(), After(3));
  const double used = CpuSecondsOf(sim.pid) - before;
  EXPECT_LT(used, 0.3) << "CPU seconds over 3 s at the limit";

  clients[0].Reset();  // one session ends: the first in the queue is served
  std::string got;
  EXPECT_TRUE(ReadUntil(clients[greeted].Get(), kPrompt, got, AfterMs(1000))) << got;
}

TEST(ZorvelSimService, EachAnswerGoesOutItsDelayAfterItsOwnCommand) {
  Sim sim;
  Start(sim, {"--answer-delay=500"});
  Fd c = Greeted(sim.port);
  std::vector<SteadyClock::time_point> sentAt, answeredAt;
  std::string got;
  const auto end = After(3.5);
  while (SteadyClock::now() < end && answeredAt.size() < 6) {
    if (sentAt.size() < 6 &&
        (sentAt.empty() || SteadyClock::now() >= sentAt.back() + std::chrono::milliseconds(300))) {
      SendAll(c.Get(), "*password#POR" + std::to_string(sentAt.size()) + "\r");
      sentAt.push_back(SteadyClock::now());
    }
    auto next = sentAt.size() < 6 ? sentAt.back() + std::chrono::milliseconds(300) : end;
    if (!WaitReadable(c.Get(), std::min(next, end))) continue;
    if (!ReadSome(c.Get(), got)) break;
    while (got.find('>') != std::string::npos) {
      answeredAt.push_back(SteadyClock::now());
      got.erase(0, got.find('>') + 1);
    }
  }
  ASSERT_EQ(answeredAt.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const double ms = Seconds(answeredAt[i] - sentAt[i]) * 1000;
    EXPECT_GE(ms, 350) << "answer " << i;
    EXPECT_LE(ms, 650) << "answer " << i;
  }
}

TEST(ZorvelSimService, HeldAnswersKeepItsMemoryBoundedHoweverManyCommandsCome) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: its size says nothing here";
#endif
  Sim sim;
  Start(sim, {"--answer-delay=1000000"});
  const long before = RssKiB(sim.pid);
  Fd flood = Flooding(sim.port);  // 32 MB, or until it takes no more
  const long after = RssKiB(sim.pid);
  // The session holds at most 512 KiB of answers; with its buffers and the
  // allocator's own, under 2 MiB. Unbounded, 32 MB of commands hold tens of MB.
  EXPECT_LE(after - before, 2048) << "KiB grown; before " << before << " KiB";
  EXPECT_EQ(sim.Stop(1000), 0);
}

TEST(ZorvelSimService, AClientThatStopsSendingStillGetsItsHeldAnswer) {
  Sim sim;
  Start(sim, {"--answer-delay=300"});
  Fd c = Greeted(sim.port);
  SendAll(c.Get(), "*password#POR9\r");
  ::shutdown(c.Get(), SHUT_WR);
  std::string got;
  EXPECT_TRUE(ReadUntil(c.Get(), "POR9 OK\r\n>", got, AfterMs(2000))) << got;
}

TEST(ZorvelSimService, ItListensWhenItsTraceIsAFifoWithoutReader) {
  TempFolder folder("zorvel-trace-fifo");
  const std::string fifo = (folder.Path() / "trace").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Sim sim;
  Start(sim, {"--trace=" + fifo}, "", false);
  std::string said, line;
  while (ReadLine(sim.errors.Get(), line, After(2)) && line.find("listening") == std::string::npos)
    said += line + "\n";
  EXPECT_NE(line.find("listening on"), std::string::npos) << said;
}

// A trace reader that stops reading (a FIFO nobody drains) holds nothing
// back: the lines that cannot go at once are left out and counted.
TEST(ZorvelSimService, ItKeepsServingWhenItsTraceReaderStopsReading) {
  TempFolder folder("zorvel-trace-stalled");
  const std::string fifo = (folder.Path() / "trace").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // never reads
  ASSERT_GE(reader.Get(), 0);
  Sim sim;
  Start(sim, {"--trace=" + fifo});
  Fd c = Greeted(sim.port);
  constexpr int kExchanges = 1500;  // far more trace than a pipe holds
  std::string got;
  for (int i = 0; i < kExchanges; ++i) {
    SendAll(c.Get(), "*password#POR1\r");
    got.clear();
    ASSERT_TRUE(ReadUntil(c.Get(), "POR1 OK\r\n>", got, AfterMs(2000))) << "exchange " << i;
  }
  EXPECT_EQ(sim.Stop(1000), 0);
  std::string errors, line;
  while (ReadLine(sim.errors.Get(), line, After(1))) errors += line + "\n";
  EXPECT_NE(errors.find("trace lines could not be written at once"), std::string::npos) << errors;
}

// What SIGTERM finds it doing, and how the test brings it there.
struct StopCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(Sim&, std::vector<Fd>&)> bringTo;
  int signal = SIGTERM;
};

TEST(ZorvelSimService, AStopSignalEndsItWithZeroWithinASecondInEveryState) {
  TempFolder folder("zorvel-stop");
  const std::string fifo = (folder.Path() / "port").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const std::size_t crowd = std::min<rlim_t>(2000, limit.rlim_max > 200 ? limit.rlim_max - 100 : 0);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // room for the crowd on both sides

  const int fifoPort = UnusedLoopbackPort();
  const StopCase cases[] = {
      {"blocked on a client that never reads",
       {"--max-users=8"},
       [](Sim& sim, std::vector<Fd>& c) { c.push_back(Flooding(sim.port)); }},
      {"answers held for a long time",
       {"--answer-delay=1000000"},
       [](Sim& sim, std::vector<Fd>& c) {
         c.push_back(Greeted(sim.port));
         SendAll(c.back().Get(), "*password#POR1\r");
       },
       SIGINT},
      {"waiting for a reader of its port file",
       {"--port-file=" + fifo, "--port=" + std::to_string(fifoPort)},
       [fifoPort](Sim&, std::vector<Fd>& c) {
         // It listens before it writes the port: once a connection is taken
         // into its queue, it is at the FIFO or about to be.
         for (const auto end = After(5); SteadyClock::now() < end;) {
           int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
           sockaddr_in a{};
           a.sin_family = AF_INET;
           a.sin_port = htons(static_cast<uint16_t>(fifoPort));
           a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
           if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
             c.emplace_back(fd);
             return;
           }
           ::close(fd);
           ::poll(nullptr, 0, 10);  // not listening yet: try again shortly
         }
         ADD_FAILURE() << "it never listened";
       }},
      {"serving a crowd of sessions",
       {"--max-users=100000"},
       [crowd](Sim& sim, std::vector<Fd>& c) {
         for (std::size_t i = 0; i < crowd; ++i) c.push_back(ConnectLoopback(sim.port));
         std::string got;
         ASSERT_TRUE(ReadUntil(c.back().Get(), kPrompt, got, After(10))) << "the last one";
       }},
  };
  for (const StopCase& k : cases) {
    SCOPED_TRACE(k.name);
    Sim sim;
    std::vector<Fd> clients;
    Start(sim, k.args, "", k.args[0].rfind("--port-file", 0) != 0);
    k.bringTo(sim, clients);
    double seconds = 0;
    EXPECT_EQ(sim.Stop(1000, &seconds, k.signal), 0) << "within 1 s";
    EXPECT_LT(seconds, 1.0);
    if (!clients.empty()) {
      EXPECT_TRUE(SeesClose(clients.back().Get(), After(2))) << "a session sees its close";
    }
  }
}

}  // namespace
