// One session on a socket pair, driven on a fake clock: the bound on what it
// owes, and how long a client may leave it over that bound.
#include "tools/zorvel-sim/Session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::milliseconds;
using zorvel::Clock;
using zorvel::Options;
using zorvel::Session;

const Clock::time_point t0{};

// The client's end; the session owns the other.
struct Pair {
  Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends); }
  ~Pair() { ::close(ends[1]); }
  int ends[2] = {-1, -1};
};

// Sends commands from a client that reads nothing, handing the session
// what arrives, until it reads no more.
void FloodUntilItStopsReading(Session& s, int client) {
  std::string commands;
  for (int i = 0; i < 1000; ++i) commands += "*password#VER\r";
  for (int turn = 0; turn < 10000 && (s.Events() & POLLIN); ++turn) {
    (void)::send(client, commands.data(), commands.size(), MSG_NOSIGNAL);
    s.Handle(POLLIN, t0);
  }
}

TEST(ZorvelSession, AClientThatLeavesItOverTheBoundIsClosedAfterTheStallLimit) {
  Options o;
  Pair p;
  Session s(p.ends[0], o, t0);
  FloodUntilItStopsReading(s, p.ends[1]);
  ASSERT_FALSE(s.Events() & POLLIN) << "it never stopped reading";
  EXPECT_TRUE(s.Events() & POLLOUT);
  EXPECT_EQ(s.Deadline(), t0 + Session::kStallLimit);
  s.Handle(0, t0 + Session::kStallLimit - milliseconds(1));
  EXPECT_FALSE(s.Ended());
  s.Handle(0, t0 + Session::kStallLimit);
  EXPECT_TRUE(s.Ended());
}

TEST(ZorvelSession, ReadingResumesOnceTheClientTakesItsAnswers) {
  Options o;
  Pair p;
  Session s(p.ends[0], o, t0);
  FloodUntilItStopsReading(s, p.ends[1]);
  ASSERT_FALSE(s.Events() & POLLIN);
  char buffer[65536];
  for (int turn = 0; turn < 1000 && !(s.Events() & POLLIN); ++turn) {
    (void)::recv(p.ends[1], buffer, sizeof buffer, 0);
    s.Handle(POLLOUT, t0 + milliseconds(turn));
  }
  EXPECT_TRUE(s.Events() & POLLIN);
  s.Handle(0, t0 + Session::kStallLimit * 2);
  EXPECT_FALSE(s.Ended()) << "a client that reads is never closed";
}

TEST(ZorvelSession, AnswersHeldBackByTheDelayStopTheReadingButNeverCloseIt) {
  Options o;
  o.answerDelayMs = 1000000;
  Pair p;
  Session s(p.ends[0], o, t0);
  FloodUntilItStopsReading(s, p.ends[1]);
  ASSERT_FALSE(s.Events() & POLLIN);
  s.Handle(0, t0 + Session::kStallLimit * 100);
  EXPECT_FALSE(s.Ended());
  EXPECT_FALSE(s.Events() & POLLIN);
}

}  // namespace
