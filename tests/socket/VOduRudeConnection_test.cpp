/*
 * Tests a VOduRude component against loopback peers. A client open with handlers bound returns at
 * once, and connect, receive and close then arrive through the message pump. A blocking open
 * raises ECommError when it fails. The fixture records the application's exception reports,
 * collects the sockets it opens so TearDown can close them, and notes the open-socket count at
 * SetUp so leak checks have a base. Later tests cover server mode, use of only the low 16 bits of
 * the port, shared opens, raw notifications fed to WndProc, and the send watchdog that TimeOut
 * drives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/TApplication.h"
#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Sjis.h"

namespace {

using testing_support::Fd;
using testing_support::Hex;
using testing_support::LoopbackListener;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::Sjis;

class VOduRudeConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sockets open before the test starts; leak checks compare the count after the test with this
    // base.
    baseSockets = winsock::OpenSocketCount();
    // Exceptions the component passes to the application are collected here instead of ending the
    // test; AnExceptionInOnConnect reads them.
    vcl::Application->OnException = [this](sysutils::TObject*, const sysutils::Exception& e) {
      reports.push_back(e.Message);
    };
  }
  void TearDown() override {
    vcl::Application->OnException = nullptr;
    // Every socket a test pushed into toClose is closed here, even when the test stopped at a
    // failed ASSERT.
    for (auto s : toClose) winsock::closesocket(s);
    rez.reset();
  }
  // Each handler appends one word, so events keeps the order in which the component raised them;
  // the lambdas hold events by reference, so it must stay alive while messages are pumped.
  void Bind(std::vector<std::string>& events) {
    rez->onConnect = [&events](sysutils::TObject*, std::int32_t) { events.push_back("connect"); };
    rez->onReceive = [&events](sysutils::TObject*, std::int32_t) { events.push_back("receive"); };
    rez->onClose = [&events](sysutils::TObject*, std::int32_t) { events.push_back("close"); };
  }
  // Open(false) makes a new socket even while one is held; the handle is queued for TearDown
  // before the caller sees it.
  std::int32_t OpenClient(int port) {
    rez->TargetIPAddress = "127.0.0.1";
    rez->TargetPort = port;
    std::int32_t s = rez->Open(false);
    toClose.push_back(s);
    return s;
  }

  std::unique_ptr<RezUrav::VOduRude> rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  LoopbackListener listener;
  std::vector<std::string> reports;
  std::vector<std::int32_t> toClose;
  int baseSockets = 0;
};

TEST_F(VOduRudeConnection, ClientWithOnConnectOpensWithoutBlockingAndReportsByEvents) {
  std::vector<std::string> events;
  Bind(events);
  std::int32_t s = OpenClient(listener.Port());
  // With onConnect bound, Open does not wait for the connect: ErrorNumber holds WSAEWOULDBLOCK and
  // completion arrives later as the connect event.
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAEWOULDBLOCK) << "the connect goes on";
  // SelfPort is already set while the connect is still pending.
  EXPECT_GT(rez->SelfPort, 0);
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0], "connect");

  Fd peer = listener.Accept();
  testing_support::SendAll(peer.Get(), "hello");
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[1], "receive");
  char buffer[16];
  EXPECT_EQ(rez->ReceiveBuffer(s, buffer, sizeof buffer), 5);
  // Assigning an empty Fd closes the peer, which the component must then announce as close.
  peer = Fd();
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 3; }));
  EXPECT_EQ(events[2], "close");
}

TEST_F(VOduRudeConnection, RefusedConnectWithOnConnectRaisesNothingAndNoEventFollows) {
  std::vector<std::string> events;
  Bind(events);
  OpenClient(testing_support::UnusedLoopbackPort());
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAEWOULDBLOCK);
  // Gives a late event 200 ms to arrive; a refused connect must raise none, not even onConnect.
  PumpFor(200);
  EXPECT_TRUE(events.empty()) << "a failed attempt raises no event at all";
}

// No handlers are bound, so Open connects blocking and reports the refusal by raising.
TEST_F(VOduRudeConnection, RefusedBlockingConnectRaisesWithTheAddressAndClosesTheSocket) {
  rez->TargetIPAddress = "127.0.0.1";
  rez->TargetPort = testing_support::UnusedLoopbackPort();
  try {
    rez->Open(false);
    FAIL() << "a refused blocking connect must raise";
  } catch (const RezUrav::ECommError& e) {
    // Messages are compared as hex of their Shift-JIS bytes, so a mismatch shows the exact bytes.
    EXPECT_EQ(Hex(e.Message), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [接続ｴﾗｰ] 127.0.0.1接続が拒否されました")));
  }
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAECONNREFUSED);
  // The socket made for the refused connect must not outlive the failure.
  EXPECT_EQ(winsock::OpenSocketCount(), baseSockets) << "the failed socket is closed";
}

TEST_F(VOduRudeConnection, OnlyTheLow16BitsOfTargetPortAreUsed) {
  rez->TargetIPAddress = "127.0.0.1";
  // Each value differs from the listener's port only above bit 15; for listener port 5000 these
  // are 70536 and -60536, and both must connect to 5000.
  for (std::int32_t port : {listener.Port() + 65536, listener.Port() - 65536}) {
    rez->TargetPort = port;
    toClose.push_back(rez->Open(false));  // blocking: succeeds only on the right port
    EXPECT_EQ(rez->ErrorNumber, 0) << port;
    // A peer accepted on the listener proves the connect reached the listener's own port.
    EXPECT_TRUE(listener.Accept(1000).Get() >= 0) << port;
  }
}

TEST_F(VOduRudeConnection, SharedOpenReturnsTheSocketHeldWithoutANewOne) {
  rez->TargetIPAddress = "127.0.0.1";
  rez->TargetPort = listener.Port();
  std::int32_t first = rez->Open(true);  // no socket yet: a plain open
  toClose.push_back(first);
  int sockets = winsock::OpenSocketCount();
  // A stale value set by hand shows that the shared Open clears ErrorNumber to 0 even though it
  // makes no socket call.
  rez->ErrorNumber = 99;
  EXPECT_EQ(rez->Open(true), first);
  EXPECT_EQ(rez->ErrorNumber, 0);
  EXPECT_EQ(winsock::OpenSocketCount(), sockets);
}

TEST_F(VOduRudeConnection, ServerAcceptsReceivesAndClosingAnAcceptedSocketClosesTheListener) {
  rez->ServerMode = true;
  // Port 0 lets the system choose; SelfPort reports the choice after Open.
  rez->TargetPort = 0;
  std::vector<std::pair<std::int32_t, std::string>> accepted;
  std::vector<std::int32_t> received;
  rez->onAccept = [&](sysutils::TObject* sender, std::int32_t s, const std::string& ip) {
    EXPECT_EQ(sender, rez.get());
    accepted.emplace_back(s, ip);
  };
  rez->onReceive = [&](sysutils::TObject*, std::int32_t s) { received.push_back(s); };
  std::int32_t listening = rez->Open(false);
  ASSERT_GT(rez->SelfPort, 0) << "the port the system chose";

  Fd client = testing_support::ConnectLoopback(rez->SelfPort);
  ASSERT_TRUE(PumpUntil([&] { return !accepted.empty(); }));
  EXPECT_EQ(accepted[0].second, "127.0.0.1");
  std::int32_t s = accepted[0].first;
  EXPECT_NE(s, listening);
  testing_support::SendAll(client.Get(), "x");
  ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received[0], s) << "read notifications carry the accepted socket";

  int port = rez->SelfPort;
  // Closing the accepted socket also closes the listener, so a new connect to the same port fails
  // and the socket count is back at its base.
  rez->CloseSocket(s);
  EXPECT_THROW(testing_support::ConnectLoopback(port), std::runtime_error)
      << "the listening socket is closed too";
  EXPECT_EQ(winsock::OpenSocketCount(), baseSockets);
}

TEST_F(VOduRudeConnection, NotificationsWithErrorsOrOtherEventsRaiseNothing) {
  std::vector<std::string> events;
  Bind(events);
  struct Case {
    int event;
    int error;
  } cases[] = {{winsock::FD_WRITE, 0},  {winsock::FD_OOB, 0},
               {winsock::FD_CLOSE, 10054}, {winsock::FD_CONNECT, 10061},
               {winsock::FD_READ, 10050}};
  // Each case must raise no handler: FD_WRITE and FD_OOB have none bound, and the FD_CLOSE,
  // FD_CONNECT and FD_READ cases carry a nonzero error code.
  for (const Case& c : cases) {
    // The message goes straight to WndProc; WSAMAKESELECTREPLY puts the event in the low word of
    // lParam and the error in the high word.
    win::TMessage m{RezUrav::WM_SOCKETNOTIFY, 1000,
                    static_cast<win::LPARAM>(winsock::WSAMAKESELECTREPLY(
                        static_cast<std::uint16_t>(c.event), static_cast<std::uint16_t>(c.error))),
                    0};
    rez->WndProc(m);
  }
  // A message other than WM_SOCKETNOTIFY is not taken as a notification, even when it carries
  // FD_READ.
  win::TMessage other{win::WM_USER, 1000, winsock::FD_READ, 0};
  rez->WndProc(other);
  EXPECT_TRUE(events.empty());
}

TEST_F(VOduRudeConnection, AnExceptionInOnConnectIsReportedAndReadsStillGetSelected) {
  std::vector<std::int32_t> received;
  rez->onConnect = [](sysutils::TObject*, std::int32_t) {
    throw sysutils::Exception("handler failed");
  };
  rez->onReceive = [&](sysutils::TObject*, std::int32_t s) {
    received.push_back(s);
    char buffer[8];
    rez->ReceiveBuffer(s, buffer, sizeof buffer);
  };
  std::int32_t s = OpenClient(listener.Port());
  Fd peer = listener.Accept();
  testing_support::SendAll(peer.Get(), "data");  // arrives before the selection
  ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received[0], s);
  // Exactly one report: the exception from onConnect reached the application, and reads were still
  // selected, which is why the data sent earlier was received.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "handler failed");
}

// A socket without notifications blocks; its peer never reads, so a large
// send stays blocked until something cancels it.
class VOduRudeWatchdog : public VOduRudeConnection {
 protected:
  void SetUp() override {
    VOduRudeConnection::SetUp();
    // A plain socket that the component never opened, connected blocking; the component is only
    // asked to send on it.
    blocking = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    toClose.push_back(blocking);
    winsock::sockaddr_in target;
    target.sin_family = winsock::AF_INET;
    target.sin_port = winsock::htons(static_cast<winsock::u_short>(listener.Port()));
    target.sin_addr.s_addr = winsock::inet_addr("127.0.0.1");
    ASSERT_EQ(
        winsock::connect(blocking, reinterpret_cast<winsock::sockaddr*>(&target), sizeof target),
        0);
    // idle accepts the connection and never reads, so the send buffers fill and the send blocks.
    idle = listener.Accept();
  }
  // Sends until cancelled; the message raised, or "sent" if nothing cancelled.
  std::string BlockedSend() {
    try {
      // Without notifications this send blocks until a cancel, which surfaces as ECommError.
      rez->SendBuffer(blocking, huge.data(), static_cast<std::int32_t>(huge.size()));
    } catch (const RezUrav::ECommError& e) {
      return e.Message;
    }
    return "sent";
  }

  winsock::SOCKET blocking = winsock::INVALID_SOCKET;
  Fd idle;
  // 64 MiB, more than loopback buffering takes, so the send cannot finish without a reader.
  std::string huge = std::string(64 << 20, 'x');
};

TEST_F(VOduRudeWatchdog, CancelsASendThatStaysBlocked) {
  rez->TimeOut = 3;
  OpenClient(listener.Port());  // enables the watchdog's timer
  Fd first = listener.Accept();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Hex(BlockedSend()), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [送信ｴﾗｰ] ﾌﾞﾛｯｸ操作が取り消されました")));
  auto waited = std::chrono::steady_clock::now() - start;
  // The cancelled blocking call leaves WSAEINTR in ErrorNumber.
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAEINTR);
  // The cancel comes on the fourth tick after the send began; the first may
  // be one that fell due before it, so 300 to 400 ms, or a period less.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

// The watchdog stays off with TimeOut 0 or less, and after CloseSocket has
// stopped the timer: only the test's own cancel, a second later, ends the
// send. TimeOut 1 with the timer running shows the watchdog would be seen.
TEST_F(VOduRudeWatchdog, StaysOffForTimeOutZeroOrLessAndAfterCloseSocket) {
  struct Case {
    std::int32_t timeOut;
    bool closeFirst;
    bool watchdogCancels;
  } cases[] = {{1, false, true}, {0, false, false}, {-1, false, false}, {1, true, false}};
  bool testCancelled = false;
  // A window whose one-second timer cancels the blocking call itself; testCancelled records
  // whether that cancel found a call to end.
  testing_support::RecordingWindow canceller(
      [&](win::TMessage&) { testCancelled = winsock::WSACancelBlockingCall() == 0; });
  for (const Case& c : cases) {
    SCOPED_TRACE("TimeOut " + std::to_string(c.timeOut) + (c.closeFirst ? ", closed" : ""));
    rez->TimeOut = c.timeOut;
    std::int32_t s = OpenClient(listener.Port());  // enables the watchdog's timer
    Fd peer = listener.Accept();
    // CloseSocket on the component's socket stops the watchdog's timer, although the blocked send
    // runs on another socket.
    if (c.closeFirst) rez->CloseSocket(s);
    testCancelled = false;
    win::SetTimer(canceller.Handle(), 1, 1000);
    EXPECT_EQ(Hex(BlockedSend()), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [送信ｴﾗｰ] ﾌﾞﾛｯｸ操作が取り消されました")));
    win::KillTimer(canceller.Handle(), 1);
    // When the watchdog ends the send first, the test's timer is killed before its second is up,
    // so testCancelled stays false.
    EXPECT_EQ(testCancelled, !c.watchdogCancels) << "who cancelled the send";
    if (!c.closeFirst) rez->CloseSocket(s);  // the send buffer stays full for the next case
  }
}

}  // namespace
