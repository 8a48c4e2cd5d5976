// Read and close notifications as a client component's handlers see them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/TApplication.h"
#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "tests/support/ByteStream.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Sjis.h"

namespace {

using testing_support::Fd;
using testing_support::Hex;
using testing_support::LoopbackListener;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::Sjis;
using Events = std::vector<std::string>;

class VOduRudeNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application->OnException = [this](sysutils::TObject*, const sysutils::Exception& e) {
      reports.push_back(e.Message);
    };
    rez->TargetIPAddress = "127.0.0.1";
    rez->TargetPort = listener.Port();
  }
  void TearDown() override {
    vcl::Application->OnException = nullptr;
    if (s != -1) rez->CloseSocket(s);
    rez.reset();
  }
  // A new connection (read and close selected) and its peer.
  void Connect() {
    if (s != -1) rez->CloseSocket(s);
    s = rez->Open(false);
    peer = listener.Accept();
    ASSERT_GE(peer.Get(), 0);
  }
  // Handlers that only record; nothing is read unless the test reads. Read
  // notifications that came again and again would keep the pump busy for
  // ever: past a bound they are stopped, so the test fails instead of hanging.
  void Record(Events& events) {
    rez->onReceive = [&events](sysutils::TObject*, std::int32_t socket) {
      events.push_back("receive");
      if (events.size() > 20) winsock::WSAAsyncSelect(socket, 0, 0, 0);
    };
    rez->onClose = [&events](sysutils::TObject*, std::int32_t) { events.push_back("close"); };
  }
  std::string Receive(std::int32_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    bytes.resize(static_cast<std::size_t>(rez->ReceiveBuffer(s, bytes.data(), count)));
    return bytes;
  }

  std::unique_ptr<RezUrav::VOduRude> rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  LoopbackListener listener;
  Fd peer;
  std::int32_t s = -1;
  std::vector<std::string> reports;
};

// The peer sends and closes at once; the handler reads in blocks of its own
// size. Every byte comes, in order, and onClose only after the last one.
TEST_F(VOduRudeNotifications, EveryByteOfASendAndCloseIsReadBeforeOnClose) {
  struct Case {
    std::uint64_t bytes;
    std::int32_t readSize;
  } cases[] = {{5, 4096}, {3000, 7}, {1 << 20, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes read " + std::to_string(c.readSize) +
                 " at a time");
    Connect();
    testing_support::PatternCheck check;
    std::vector<char> buffer(static_cast<std::size_t>(c.readSize));
    int closes = 0, readsAfterClose = 0;
    std::uint64_t readAtClose = 0;
    rez->onReceive = [&](sysutils::TObject*, std::int32_t socket) {
      if (closes > 0) ++readsAfterClose;
      std::int32_t n = rez->ReceiveBuffer(socket, buffer.data(), c.readSize);
      check.Feed(buffer.data(), static_cast<std::size_t>(n));
    };
    rez->onClose = [&](sysutils::TObject*, std::int32_t) {
      ++closes;
      readAtClose = check.Offset();
    };
    std::string sendError;
    std::thread sender([&sendError, count = c.bytes, fd = std::move(peer)]() mutable {
      try {
        testing_support::SendPattern(fd.Get(), count);
      } catch (const std::exception& e) {
        sendError = e.what();
      }
      fd = Fd();  // a graceful close right behind the last byte
    });
    bool closed = PumpUntil([&] { return closes > 0; }, 20000);
    if (!closed) {  // the sender may be blocked on a full buffer: end it
      rez->CloseSocket(s);
      s = -1;
    }
    sender.join();
    ASSERT_EQ(sendError, "");
    ASSERT_TRUE(closed) << "no onClose; " << check.Offset() << " bytes read";
    EXPECT_EQ(check.Mismatch(), "");
    EXPECT_EQ(readAtClose, c.bytes) << "onClose came before the last byte was read";
    EXPECT_EQ(check.Offset(), c.bytes);
    EXPECT_EQ(readsAfterClose, 0);
    EXPECT_EQ(closes, 1);
  }
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// One FD_READ at a time: the next comes only after a recv, and only while
// unread bytes remain.
TEST_F(VOduRudeNotifications, AReadNotificationWaitsForARecvAndForBytesLeft) {
  Events events;
  Record(events);
  Connect();
  SendAll(peer.Get(), "abc");
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
  SendAll(peer.Get(), "def");
  PumpFor(200);
  EXPECT_EQ(events.size(), 1u) << "more bytes, but no recv yet";

  EXPECT_EQ(Receive(2), "ab");
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; })) << "bytes remain after a recv";
  PumpFor(200);
  EXPECT_EQ(events.size(), 2u);

  EXPECT_EQ(Receive(16), "cdef");
  PumpFor(200);
  EXPECT_EQ(events, (Events{"receive", "receive"})) << "nothing left, nothing announced";
}

// A graceful close behind unread bytes is announced only once they are read;
// end of stream alone is no read notification.
TEST_F(VOduRudeNotifications, OnCloseWaitsUntilTheBytesBeforeTheCloseAreRead) {
  Events events;
  Record(events);
  Connect();
  SendAll(peer.Get(), "xyz");
  peer = Fd();
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  PumpFor(200);
  EXPECT_EQ(events, Events{"receive"}) << "no close while bytes are unread";

  EXPECT_EQ(Receive(2), "xy");
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
  PumpFor(200);
  EXPECT_EQ(events, (Events{"receive", "receive"})) << "one byte is still unread";

  EXPECT_EQ(Receive(16), "z");
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 3; }));
  PumpFor(200);
  EXPECT_EQ(events, (Events{"receive", "receive", "close"}));
  EXPECT_EQ(Receive(16), "") << "the end of the stream reads as 0";
}

// Many devices reset right behind their answer. The answer is announced and
// read first; the close carries the reset, so no onClose; a later receive
// reports the reset instead of an end of stream. Repeated: the loss was racy.
TEST_F(VOduRudeNotifications, AnAnswerFollowedAtOnceByAResetIsReadAndTheResetReported) {
  const std::string answer = "answer\r\n>";
  const std::string resetError = Hex(Sjis("ｿｹｯﾄｴﾗｰ : [受信ｴﾗｰ] 相手側で接続がﾘｾｯﾄされました"));
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string got;
    int closes = 0;
    rez->onReceive = [&](sysutils::TObject*, std::int32_t) { got += Receive(4096); };
    rez->onClose = [&](sysutils::TObject*, std::int32_t) { ++closes; };
    Connect();
    SendAll(peer.Get(), answer);
    testing_support::ResetAndClose(peer);
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= answer.size(); }, 2000))
        << "the answer was lost; got " << Hex(got);
    PumpFor(50);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(closes, 0) << "a reset raises no onClose";
    ASSERT_TRUE(reports.empty()) << "a handler failed: " << Hex(reports.front());
    try {
      Receive(16);
      ADD_FAILURE() << "a receive after the reset must raise";
    } catch (const RezUrav::ECommError& e) {
      EXPECT_EQ(Hex(e.Message), resetError);
    }
    EXPECT_EQ(rez->ErrorNumber, winsock::WSAECONNRESET);
  }
}

}  // namespace
