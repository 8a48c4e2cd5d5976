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

// Reads what the client was sent, until nothing more is there.
std::string Drain(int client) {
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// Over the bound, then all read: the stall starts afresh the next time.
TEST(ZorvelSession, AClientThatGoesOverTheBoundAgainLaterGetsTheWholeStallLimitAgain) {
  Options o;
  Pair p;
  Session s(p.ends[0], o, t0);
  FloodUntilItStopsReading(s, p.ends[1]);
  ASSERT_FALSE(s.Events() & POLLIN);
  for (int turn = 0; turn < 1000 && !(s.Events() & POLLIN); ++turn) {
    Drain(p.ends[1]);
    s.Handle(POLLOUT, t0 + milliseconds(turn));
  }
  ASSERT_TRUE(s.Events() & POLLIN) << "it never read again";
  const Clock::time_point again = t0 + std::chrono::seconds(5);
  std::string commands;
  for (int i = 0; i < 1000; ++i) commands += "*password#VER\r";
  for (int turn = 0; turn < 10000 && (s.Events() & POLLIN); ++turn) {
    (void)::send(p.ends[1], commands.data(), commands.size(), MSG_NOSIGNAL);
    s.Handle(POLLIN, again);
  }
  EXPECT_FALSE(s.Ended()) << "closed at once for the earlier stall";
  s.Handle(0, again + Session::kStallLimit - milliseconds(1));
  EXPECT_FALSE(s.Ended());
  s.Handle(0, again + Session::kStallLimit);
  EXPECT_TRUE(s.Ended());
}

TEST(ZorvelSession, WithCloseOnlyTheFirstOfTwoCommandsInOnePacketIsAnswered) {
  Options o;
  o.closeAfterAnswer = true;
  Pair p;
  Session s(p.ends[0], o, t0);
  const std::string both = "*password#POR1\r*password#POR2\r";
  ASSERT_EQ(::send(p.ends[1], both.data(), both.size(), 0), static_cast<ssize_t>(both.size()));
  s.Handle(POLLIN, t0);
  EXPECT_TRUE(s.Ended());
  const std::string got = Drain(p.ends[1]);
  EXPECT_NE(got.find("POR1 OK"), std::string::npos) << got;
  EXPECT_EQ(got.find("POR2"), std::string::npos) << got;
}

// A client that sends nothing is closed at the idle limit, counted from the
// last byte either way; one owed an answer is waiting, not idle.
TEST(ZorvelSession, AClientThatSendsNothingIsClosedAtTheIdleLimit) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    int limitS, delayMs;
    std::string sent;  // by the client, at `sentAt`
    Clock::time_point sentAt;
    Clock::time_point due;  // t0: never
  };
  const Case cases[] = {
      {"silent from the start", 60, 0, "", t0, t0 + seconds(60)},
      {"a command at 30 s", 60, 0, "*password#VER\r", t0 + seconds(30), t0 + seconds(90)},
      {"half a command at 30 s", 60, 0, "*pass", t0 + seconds(30), t0 + seconds(90)},
      {"an answer held 100 s", 60, 100000, "*password#VER\r", t0 + seconds(1), t0 + seconds(161)},
      {"no limit", 0, 0, "", t0, t0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.idleLimitS = c.limitS;
    o.answerDelayMs = c.delayMs;
    Pair p;
    Session s(p.ends[0], o, t0);
    if (!c.sent.empty()) {
      (void)::send(p.ends[1], c.sent.data(), c.sent.size(), 0);
      s.Handle(POLLIN, c.sentAt);
      s.Handle(0, c.sentAt + milliseconds(c.delayMs));  // the answer falls due
    }
    if (c.due == t0) {
      s.Handle(0, t0 + seconds(100000));
      EXPECT_FALSE(s.Ended());
      EXPECT_EQ(s.Deadline(), std::nullopt);
      continue;
    }
    EXPECT_EQ(s.Deadline(), c.due);
    s.Handle(0, c.due - milliseconds(1));
    EXPECT_FALSE(s.Ended());
    s.Handle(0, c.due);
    EXPECT_TRUE(s.Ended());
  }
}

}  // namespace
