// Bytes the socket held when a timer fell due, or at the queue's first look
// after it when the thread was busy then, are read and announced before that
// timer, in as many recvs as they take; what arrives after that look waits
// behind it. Each case is one way a thread meets a time limit with bytes
// still in the socket: a handler blocked on a slow reader, a flood read in
// small pieces, the end of the connection right behind the bytes, a nested
// look from inside a handler.
#include <gtest/gtest.h>

#include <string>

#include "platform/win/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "tests/platform/winsock/WinsockSocketsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ReadWrite.h"

namespace {

using namespace winsock_tests;
using testing_support::FakeClock;
using testing_support::SendAll;

constexpr win::UINT_PTR kLimit = 1;

class InTimeBytes : public WinsockSockets {
 protected:
  // What the queue hands out next, taken off and named: "R" a read
  // notification, "C<error>" a close, "T" the limit, "-" nothing.
  std::string Next() {
    win::MSG msg;
    if (!win::PeekMessage(msg, win::PM_REMOVE)) return "-";
    if (msg.message == win::WM_TIMER) return "T";
    int event = win::LOWORD(msg.lParam);
    if (event == ws::FD_READ) return "R";
    if (event == ws::FD_CLOSE) return "C" + std::to_string(win::HIWORD(msg.lParam));
    return "?" + std::to_string(event);
  }
  // One byte read, as a reader that takes less than is there does.
  std::string ReadOne(ws::SOCKET s) {
    char byte;
    int n = ws::recv(s, &byte, 1, 0);
    return n == 1 ? std::string(1, byte) : "<" + std::to_string(n) + ">";
  }
  // Reads one byte per read notification until the queue is empty; the
  // journal shows each notification, byte and timer in order.
  std::string Drain(ws::SOCKET s) {
    std::string journal;
    for (std::string next = Next(); next != "-"; next = Next()) {
      journal += next + " ";
      if (next == "R") journal += ReadOne(s) + " ";
    }
    return journal;
  }
  void TearDown() override {
    win::KillTimer(window, kLimit);
    WinsockSockets::TearDown();
  }

  FakeClock clock{1000};
};

// A write blocked on a slow reader past the limit: at the first look after,
// the socket holds three bytes. All three are read before the limit, one recv
// each; a byte that arrives after that look comes after the limit.
TEST_F(InTimeBytes, ABusyThreadReadsEverythingTheSocketHeldAtItsFirstLookBeforeTheLimit) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);   // able to report since 1000
  win::SetTimer(window, kLimit, 2000);  // the limit: 3000
  SendAll(peer.Get(), "abc");
  clock.Advance(2500);  // busy until 3500
  ASSERT_EQ(Next(), "R") << "the look after the limit";
  std::string journal = "R " + ReadOne(s) + " ";
  SendAll(peer.Get(), "d");  // after the look: late
  journal += Drain(s);
  EXPECT_EQ(journal, "R a R b R c T R d ");
}

// The same with the thread idle when the limit fell due: what the socket
// held then is read before it, and a flood read in small pieces cannot hold
// the limit back beyond those bytes.
TEST_F(InTimeBytes, AFloodReadInSmallPiecesEndsAtWhatTheSocketHeldAtTheLimit) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  win::SetTimer(window, kLimit, 2000);
  SendAll(peer.Get(), "ab");
  clock.Advance(2000);  // due now
  ASSERT_EQ(Next(), "R");
  std::string journal = "R " + ReadOne(s) + " ";
  for (int i = 0; i < 3; ++i) SendAll(peer.Get(), "x");  // the flood goes on
  clock.Advance(1);
  journal += Next() + " ";
  journal += ReadOne(s) + " ";
  journal += Next();
  EXPECT_EQ(journal, "R a R b T");
}

// The end of the connection right behind the bytes: every byte is read
// before the limit, then the close comes, with its error for a reset.
TEST_F(InTimeBytes, TheEndRightBehindTheBytesLosesNoneOfThem) {
  struct Case {
    const char* name;
    bool reset;
    const char* journal;
  } cases[] = {
      {"graceful close", false, "R a R b R c T C0 "},
      {"reset", true, "R a R b R c T C10054 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.Advance(10000);
    Fd peer;
    ws::SOCKET s = ConnectedPair(peer);
    win::SetTimer(window, kLimit, 2000);
    SendAll(peer.Get(), "abc");
    if (c.reset)
      testing_support::ResetAndClose(peer);
    else
      peer = Fd();
    clock.Advance(2500);
    EXPECT_EQ(Drain(s), c.journal);
    win::KillTimer(window, kLimit);
  }
}

// A handler that started before the limit and looks at the queue from inside
// (a nested wait) after it: that nested look is the first after the limit,
// and what the socket held then still goes before the limit.
TEST_F(InTimeBytes, ANestedLookInsideAHandlerCountsAsTheFirstLook) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  win::SetTimer(window, kLimit, 2000);
  SendAll(peer.Get(), "abc");
  clock.Advance(1500);  // before the limit: the handler starts at 2500
  ASSERT_EQ(Next(), "R");
  std::string journal = "R " + ReadOne(s) + " ";
  clock.Advance(1000);  // the handler is still busy at 3500, then pumps
  ASSERT_EQ(Next(), "R");
  journal += "R " + ReadOne(s) + " ";
  SendAll(peer.Get(), "d");
  journal += Drain(s);
  EXPECT_EQ(journal, "R a R b R c T R d ");
}

}  // namespace
