#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/win/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "tests/platform/winsock/WinsockSocketsFixture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"
#include "tests/support/ReadWrite.h"

namespace {

using namespace winsock_tests;
namespace ws = winsock;
using testing_support::Fd;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::PumpWaiting;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(WinsockSockets, NonBlockingConnectWouldBlockThenReportsByFdConnect) {
  ws::SOCKET s = NewSocket();
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, kNotify, ws::FD_CONNECT), 0);
  auto a = Loopback(listener.Port());
  EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
  ASSERT_TRUE(Saw(ws::FD_CONNECT));
  EXPECT_EQ(seen[0], (Notification{s, ws::FD_CONNECT, 0}));
}

TEST_F(WinsockSockets, RefusedConnectReportsItsErrorInTheHighWord) {
  ws::SOCKET s = NewSocket();
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, kNotify, ws::FD_CONNECT), 0);
  auto a = Loopback(testing_support::UnusedLoopbackPort());
  EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK) << "never 10036";
  ASSERT_TRUE(Saw(ws::FD_CONNECT));
  EXPECT_EQ(seen[0], (Notification{s, ws::FD_CONNECT, ws::WSAECONNREFUSED}));
  PumpFor(100);
  EXPECT_EQ(seen.size(), 1u) << "the outcome comes once";
}

TEST_F(WinsockSockets, BlockingConnectRefusedFailsAtOnce) {
  ws::SOCKET s = NewSocket();
  auto a = Loopback(testing_support::UnusedLoopbackPort());
  EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNREFUSED);
}

// The device accepts and resets before the blocking connect has looked at its
// outcome: the connection was made, and the reset shows on the next call.
// The listener's accept queue is full at first, so the connect's first SYN is
// dropped and the connection completes only while the call waits; the device
// runs in a timer handler that the call dispatches, on this thread.
TEST_F(WinsockSockets, ABlockingConnectWhosePeerResetBeforeItsOutcomeWasSeenIsMade) {
  LoopbackListener full(0);
  Fd filler = testing_support::ConnectLoopback(full.Port());
  ASSERT_TRUE(testing_support::WaitReadable(full.Get(), testing_support::AfterMs(5000)))
      << "the filler must hold the accept queue before the connect starts";
  bool resetDone = false;
  win::HWND device = 0;
  device = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg != win::WM_TIMER) return;
    win::KillTimer(device, 1);
    Fd fillerPeer = full.Accept();  // room for the SYN sent again
    Fd accepted = full.Accept(5000);
    if (accepted.Get() < 0) return;
    testing_support::ResetAndClose(accepted);
    resetDone = true;
  });
  win::SetTimer(device, 1, 1);
  ws::SOCKET s = NewSocket();
  auto a = Loopback(full.Port());
  EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), 0) << "error " << ws::WSAGetLastError();
  win::DeallocateHWnd(device);
  ASSERT_TRUE(resetDone) << "the device never saw the connection";
  char buffer[8];
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
}

TEST_F(WinsockSockets, FdReadComesAgainOnlyAfterRecvAndOnlyWhileBytesRemain) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  testing_support::SendAll(peer.Get(), "0123456789");
  ASSERT_TRUE(Saw(ws::FD_READ));
  testing_support::SendAll(peer.Get(), "abc");
  PumpFor(100);
  EXPECT_EQ(Count(ws::FD_READ), 1u) << "no second FD_READ before recv";

  char buffer[64];
  EXPECT_EQ(ws::recv(s, buffer, 4, 0), 4);
  PumpWaiting();  // no poll needed: recv posted it
  EXPECT_EQ(Count(ws::FD_READ), 2u) << "a partial recv posts one more at once";
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 9);
  PumpFor(100);
  EXPECT_EQ(Count(ws::FD_READ), 2u) << "nothing left, nothing posted";
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
}

// A recv that fails takes nothing: the bytes are announced again. (The
// buffer here is one the process may not write.)
TEST_F(WinsockSockets, AFailedRecvReenablesFdReadLikeASuccessfulOne) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  testing_support::SendAll(peer.Get(), "data");
  ASSERT_TRUE(Saw(ws::FD_READ));
  constexpr std::size_t kPage = 4096;
  void* page = mmap(nullptr, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_EQ(ws::recv(s, static_cast<char*>(page), 16, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
  munmap(page, kPage);
  ASSERT_TRUE(Saw(ws::FD_READ, 2)) << "the unread bytes were never announced again";
  char buffer[16];
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 4);
}

TEST_F(WinsockSockets, GracefulCloseWaitsUntilUnreadBytesAreReadAndComesOnce) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  testing_support::SendAll(peer.Get(), "bye");
  peer = Fd();
  ASSERT_TRUE(Saw(ws::FD_READ));
  PumpFor(100);
  EXPECT_EQ(Count(ws::FD_CLOSE), 0u) << "no data may be lost to an early close";
  char buffer[16];
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 3);
  ASSERT_TRUE(Saw(ws::FD_CLOSE));
  EXPECT_EQ(seen.back(), (Notification{s, ws::FD_CLOSE, 0}));
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 0) << "end of file";
  PumpFor(100);
  EXPECT_EQ(Count(ws::FD_CLOSE), 1u);
  EXPECT_EQ(Count(ws::FD_READ), 1u) << "end of file alone never posts FD_READ";
}

TEST_F(WinsockSockets, ResetComesAsFdCloseWithConnectionReset) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  testing_support::ResetAndClose(peer);
  ASSERT_TRUE(Saw(ws::FD_CLOSE));
  EXPECT_EQ(seen.back(), (Notification{s, ws::FD_CLOSE, ws::WSAECONNRESET}));
  char buffer[16];
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR) << "never end of file";
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
  }
  // Sending now must give an error, not end the process with SIGPIPE.
  ws::send(s, "x", 1, 0);
  EXPECT_EQ(ws::send(s, "x", 1, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
}

// A Telnet peer may send urgent data. Its urgent byte is not in the stream a
// recv reads (FD_OOB is never selected), and while it is next the system's
// count of unread bytes is 0: the bytes behind it, and how the connection
// ends, must still come as they would without it.
TEST_F(WinsockSockets, AnUrgentByteFromThePeerEndsNothingAndHidesNoBytes) {
  struct Case {
    const char* name;
    const char* behind;  // sent after the urgent byte
    bool reset;          // the peer then resets instead of closing
    int closeError;
  };
  const Case cases[] = {
      {"bytes behind, then a close", "part2", false, 0},
      {"nothing behind, then a close", "", false, 0},
      {"nothing behind, then a reset", "", true, ws::WSAECONNRESET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    Fd peer;
    ws::SOCKET s = ConnectedPair(peer);
    testing_support::SendAll(peer.Get(), "part1");
    ASSERT_TRUE(Saw(ws::FD_READ));
    char buffer[16];
    ASSERT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 5);
    testing_support::SendUrgentByte(peer, '!');
    std::string behind = c.behind;
    if (!behind.empty()) {
      testing_support::SendAll(peer.Get(), behind);
      ASSERT_TRUE(Saw(ws::FD_READ, 2)) << "the bytes behind the urgent byte were never announced";
      EXPECT_EQ(Count(ws::FD_CLOSE), 0u) << "the urgent byte read as the end";
      ASSERT_EQ(ws::recv(s, buffer, sizeof buffer, 0), static_cast<int>(behind.size()));
      EXPECT_EQ(std::string(buffer, behind.size()), behind);
    }
    PumpFor(50);
    EXPECT_EQ(Count(ws::FD_CLOSE), 0u) << "the peer has not ended the connection";
    if (c.reset)
      testing_support::ResetAndClose(peer);
    else
      peer = Fd();
    ASSERT_TRUE(Saw(ws::FD_CLOSE));
    EXPECT_EQ(seen.back(), (Notification{s, ws::FD_CLOSE, c.closeError}));
  }
}

// A reset ends no run: the process goes on and must sleep, not spin on a
// socket whose end it has already reported.
TEST_F(WinsockSockets, ASocketWhoseCloseWasSeenCostsNoProcessorTime) {
  Fd peer;
  ConnectedPair(peer);
  testing_support::ResetAndClose(peer);
  ASSERT_TRUE(Saw(ws::FD_CLOSE));
  double before = CpuSeconds();
  PumpFor(1000);
  EXPECT_LT(CpuSeconds() - before, 0.1) << "seconds of processor time in one second of waiting";
}

// Many small stacks send their answer and reset at once: the bytes that came
// before the reset are announced and read first, every time.
TEST_F(WinsockSockets, BytesBeforeAResetAreAnnouncedAndReadBeforeTheClose) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    seen.clear();
    Fd peer;
    ws::SOCKET s = ConnectedPair(peer);
    testing_support::SendAll(peer.Get(), "answer");
    testing_support::ResetAndClose(peer);
    ASSERT_TRUE(Saw(ws::FD_READ));
    EXPECT_EQ(seen.front(), (Notification{s, ws::FD_READ, 0}));
    PumpFor(20);
    EXPECT_EQ(Count(ws::FD_CLOSE), 0u) << "the close waits for the unread bytes";
    char buffer[16];
    ASSERT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 6);
    EXPECT_EQ(std::string(buffer, 6), "answer");
    ASSERT_TRUE(Saw(ws::FD_CLOSE));
    EXPECT_EQ(seen.back(), (Notification{s, ws::FD_CLOSE, ws::WSAECONNRESET}));
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
  }
}

// The device may greet and reset before the loop learns that the connect
// completed: the connect still succeeded, and the greeting is not lost.
TEST_F(WinsockSockets, AConnectionResetBeforeItsOutcomeWasSeenStillConnectsAndKeepsItsBytes) {
  ws::SOCKET s = NewSocket();
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, kNotify, ws::FD_CONNECT), 0);
  auto a = Loopback(listener.Port());
  EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), ws::SOCKET_ERROR);
  Fd peer = listener.Accept();
  testing_support::SendAll(peer.Get(), "hello");
  testing_support::ResetAndClose(peer);
  ASSERT_TRUE(Saw(ws::FD_CONNECT));
  EXPECT_EQ(seen[0], (Notification{s, ws::FD_CONNECT, 0}));
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, kNotify, ws::FD_READ | ws::FD_CLOSE), 0);
  ASSERT_TRUE(Saw(ws::FD_READ));
  char buffer[16];
  ASSERT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_TRUE(Saw(ws::FD_CLOSE));
  EXPECT_EQ(seen.back(), (Notification{s, ws::FD_CLOSE, ws::WSAECONNRESET}));
  EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
}

// The selection itself posts what already holds, ahead of anything posted
// after it. A blocking recv first shows that the bytes or the end arrived.
TEST_F(WinsockSockets, SelectingPostsConditionsThatAlreadyHoldAtOnce) {
  struct Case {
    const char* name;
    bool peerCloses;
    int bytesRead;  // by the blocking recv before the selection
    int event;
  } cases[] = {{"unread bytes", false, 1, ws::FD_READ},
               {"the peer's close", true, 0, ws::FD_CLOSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    ws::SOCKET s = NewSocket();
    auto a = Loopback(listener.Port());
    ASSERT_EQ(ws::connect(s, Addr(a), sizeof a), 0);
    Fd peer = listener.Accept();
    if (c.peerCloses)
      peer = Fd();
    else
      testing_support::SendAll(peer.Get(), "ab");
    char buffer[1];
    ASSERT_EQ(ws::recv(s, buffer, sizeof buffer, 0), c.bytesRead);
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kNotify, ws::FD_READ | ws::FD_CLOSE), 0);
    win::PostMessage(window, kNotify, 0, 0);
    PumpWaiting();
    EXPECT_EQ(seen, (std::vector<Notification>{{s, c.event, 0}, kMarker}));
  }
}

TEST_F(WinsockSockets, SelectingNothingStopsNotificationsAndAQueuedOneStaysHarmless) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  testing_support::SendAll(peer.Get(), "x");
  PumpUntil([&] { return false; }, 50);  // lets the FD_READ be queued, not handled
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, 0, 0), 0);
  testing_support::SendAll(peer.Get(), "y");
  peer = Fd();
  PumpFor(100);
  EXPECT_LE(seen.size(), 1u) << "at most the one queued before";
}

TEST_F(WinsockSockets, HandlesAreNeverReusedSoStaleNotificationsFindNoSocket) {
  ws::SOCKET first = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_EQ(ws::closesocket(first), 0);
  ws::SOCKET second = NewSocket();
  EXPECT_NE(second, first) << "the descriptor number is reused, the handle must not be";
  char b;
  EXPECT_EQ(ws::recv(first, &b, 1, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
  EXPECT_EQ(ws::closesocket(first), ws::SOCKET_ERROR);
}

TEST_F(WinsockSockets, AcceptedSocketsInheritTheListenersSelection) {
  ws::SOCKET server = NewSocket();
  auto any = Loopback(0);
  any.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
  ASSERT_EQ(ws::bind(server, Addr(any), sizeof any), 0);
  ws::sockaddr_in bound;
  int length = sizeof bound;
  ASSERT_EQ(ws::getsockname(server, reinterpret_cast<ws::sockaddr*>(&bound), &length), 0);
  ASSERT_EQ(ws::listen(server, 5), 0);
  ASSERT_EQ(ws::WSAAsyncSelect(server, window, kNotify, ws::FD_READ | ws::FD_ACCEPT | ws::FD_CLOSE),
            0);

  int port = ws::ntohs(bound.sin_port);
  Fd one = testing_support::ConnectLoopback(port);
  Fd two = testing_support::ConnectLoopback(port);
  ASSERT_TRUE(Saw(ws::FD_ACCEPT));
  PumpFor(50);
  EXPECT_EQ(Count(ws::FD_ACCEPT), 1u) << "FD_ACCEPT waits for accept";

  ws::sockaddr_in peer;
  int peerLength = sizeof peer;
  ws::SOCKET accepted = ws::accept(server, reinterpret_cast<ws::sockaddr*>(&peer), &peerLength);
  ASSERT_NE(accepted, ws::INVALID_SOCKET);
  open.push_back(accepted);
  EXPECT_STREQ(ws::inet_ntoa(peer.sin_addr), "127.0.0.1");
  PumpWaiting();
  EXPECT_EQ(Count(ws::FD_ACCEPT), 2u) << "a second peer waits: posted again at once";

  testing_support::SendAll(one.Get(), "hi");
  ASSERT_TRUE(Saw(ws::FD_READ));
  EXPECT_EQ(seen.back(), (Notification{accepted, ws::FD_READ, 0}));
}

TEST_F(WinsockSockets, BlockingRecvDispatchesTimersAndCanBeCancelledFromOne) {
  ws::SOCKET blocking = NewSocket();  // never selected, so its calls block
  auto a = Loopback(listener.Port());
  ASSERT_EQ(ws::connect(blocking, Addr(a), sizeof a), 0);
  Fd blockingPeer = listener.Accept();

  int ticks = 0;
  win::HWND timerWindow = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg != win::WM_TIMER) return;
    EXPECT_TRUE(ws::WSAIsBlocking());
    if (++ticks == 3) ws::WSACancelBlockingCall();
  });
  win::SetTimer(timerWindow, 1, 20);
  char buffer[8];
  EXPECT_EQ(ws::recv(blocking, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINTR);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(ws::WSAIsBlocking());
  win::DeallocateHWnd(timerWindow);

  testing_support::SendAll(blockingPeer.Get(), "ok");
  EXPECT_EQ(ws::recv(blocking, buffer, sizeof buffer, 0), 2) << "blocking recv gets its data";
  EXPECT_EQ(ws::send(blocking, "pong", 4, 0), 4);
  EXPECT_EQ(testing_support::ReadFor(blockingPeer.Get(), 4, 2000), "pong");
}

TEST_F(WinsockSockets, NonBlockingSendIntoAFullBufferWouldBlock) {
  Fd peer;
  ws::SOCKET s = ConnectedPair(peer);
  std::string chunk(65536, 'x');
  int result = 0;
  for (int i = 0; i < 1000 && result != ws::SOCKET_ERROR; ++i)
    result = ws::send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
  EXPECT_EQ(result, ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
}

}  // namespace
