#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/vcl/TApplication.h"
#include "platform/win/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "socket/kanji/KanjiConvert.h"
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
using testing_support::PumpUntil;
using testing_support::Sjis;
using Clock = std::chrono::steady_clock;

// A component with a client connection to a loopback peer the test controls.
class VOduRudeTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    rez->TargetIPAddress = "127.0.0.1";
    rez->TargetPort = listener.Port();
    s = rez->Open(false);  // blocking connect, then read and close selected
    peer = listener.Accept();
    ASSERT_GE(peer.Get(), 0);
  }
  void TearDown() override {
    if (s != -1) rez->CloseSocket(s);
    rez.reset();
  }
  std::string ReceiveError() {
    char buffer[16];
    try {
      rez->ReceiveBuffer(s, buffer, sizeof buffer);
    } catch (const RezUrav::ECommError& e) {
      return e.Message;
    }
    return "no error";
  }
  std::unique_ptr<RezUrav::VOduRude> rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  LoopbackListener listener;
  Fd peer;
  std::int32_t s = -1;
};

TEST_F(VOduRudeTransfer, NegativeTimeOutFailsAtOnceWithWouldBlock) {
  rez->TimeOut = -1;
  auto start = Clock::now();
  EXPECT_EQ(Hex(ReceiveError()), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [受信ｴﾗｰ] 操作がﾌﾞﾛｯｸしました")));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAEWOULDBLOCK);
}

TEST_F(VOduRudeTransfer, NoDataWaitsTimeOutPlusOnePeriodsHandlingMessagesThenTimesOut) {
  int handled = 0;
  win::HWND w = win::AllocateHWnd([&](win::TMessage&) { ++handled; });
  struct Case {
    int timeOut;
    int periods;
  } cases[] = {{0, 1}, {2, 3}};
  for (const Case& c : cases) {
    rez->TimeOut = c.timeOut;
    handled = 0;
    win::PostMessage(w, win::WM_USER, 0, 0);
    auto start = Clock::now();
    EXPECT_EQ(Hex(ReceiveError()), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [受信ｴﾗｰ] ﾀｲﾑｱｳﾄしました")));
    auto waited = Clock::now() - start;
    EXPECT_EQ(rez->ErrorNumber, winsock::WSAETIMEDOUT);
    EXPECT_EQ(handled, 1) << "messages are handled between the periods";
    EXPECT_GE(waited, std::chrono::milliseconds(100 * c.periods - 10)) << c.timeOut;
    EXPECT_LT(waited, std::chrono::milliseconds(100 * c.periods + 1000)) << c.timeOut;
  }
  win::DeallocateHWnd(w);
}

TEST_F(VOduRudeTransfer, WithoutAHandlerDataArrivingDuringTheWaitIsReceived) {
  rez->TimeOut = 50;
  win::HWND sender = win::AllocateHWnd([&](win::TMessage&) {
    testing_support::SendAll(peer.Get(), "late");
  });
  win::SetTimer(sender, 1, 150);
  std::string text;
  auto start = Clock::now();
  EXPECT_EQ(rez->ReceiveString(s, text, 64), 4);
  win::DeallocateHWnd(sender);
  EXPECT_EQ(text, "late");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAEWOULDBLOCK) << "success does not clear the number";
}

// The device answers while the receive waits, in its first, second or last
// period: each wait polls the socket afresh, so the data is taken in the
// period it came in, never reported as a time-out.
TEST_F(VOduRudeTransfer, DataArrivingInAnyPeriodOfTheWaitIsReceived) {
  rez->TimeOut = 9;  // ten periods, about 1000 ms
  for (int delayMs : {30, 250, 920}) {
    SCOPED_TRACE(::testing::Message() << "sent " << delayMs << " ms into the wait");
    std::thread device([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      testing_support::SendAll(peer.Get(), "x");
    });
    char byte = 0;
    std::int32_t n = -1;
    try {
      n = rez->ReceiveBuffer(s, &byte, 1);
    } catch (const RezUrav::ECommError&) {
      ADD_FAILURE() << "the wait failed with " << rez->ErrorNumber;
    }
    device.join();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(byte, 'x');
  }
}

// A handler that runs inside the wait closes the connection, and a read
// notification queued before that close still arrives: the wait ends, its
// second recv fails, and that recv's error is the one reported.
TEST_F(VOduRudeTransfer, TheSecondRecvOfASignalledWaitReportsItsOwnError) {
  rez->TimeOut = 20;
  win::HWND closer = win::AllocateHWnd([&](win::TMessage&) {
    rez->CloseSocket(s);
    win::TMessage staleRead{RezUrav::WM_SOCKETNOTIFY, static_cast<win::WPARAM>(s),
                            winsock::FD_READ, 0};
    rez->WndProc(staleRead);
  });
  win::PostMessage(closer, win::WM_USER, 0, 0);
  EXPECT_EQ(Hex(ReceiveError()),
            Hex(Sjis("ｿｹｯﾄｴﾗｰ : [受信ｴﾗｰ] ﾃﾞｨｽｸﾘﾌﾟﾀはｿｹｯﾄではありません")));
  EXPECT_EQ(rez->ErrorNumber, winsock::WSAENOTSOCK);
  win::DeallocateHWnd(closer);
  s = -1;
}

TEST_F(VOduRudeTransfer, WithAHandlerAssignedTheWaitIsNeverSignalled) {
  rez->onReceive = [](sysutils::TObject*, std::int32_t) {};
  rez->TimeOut = 1;
  win::HWND sender = win::AllocateHWnd([&](win::TMessage&) {
    testing_support::SendAll(peer.Get(), "x");
  });
  win::SetTimer(sender, 1, 50);
  EXPECT_EQ(Hex(ReceiveError()), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [受信ｴﾗｰ] ﾀｲﾑｱｳﾄしました")));
  win::DeallocateHWnd(sender);
}

TEST_F(VOduRudeTransfer, ReceiveStringCutsAtNulButCountsEveryByte) {
  struct Case {
    std::string sent;
    std::int32_t count;
    std::string text;
    std::int32_t result;
  } cases[] = {
      {std::string("ab\0cd", 5), 64, "ab", 5},
      {"abcdef", 4, "abcd", 4},  // exactly Count bytes: the NUL goes in the last byte
      // exactly Count bytes, one more than the most asked yet: the room grows
      {std::string(65, 'v'), 65, std::string(65, 'v'), 65},
  };
  rez->TimeOut = 20;  // the receive waits for the bytes if they are not there yet
  for (const Case& c : cases) {
    testing_support::SendAll(peer.Get(), c.sent);
    std::string text = "old";
    EXPECT_EQ(rez->ReceiveString(s, text, c.count), c.result);
    EXPECT_EQ(text, c.text);
    std::string rest;
    auto left = static_cast<std::int32_t>(c.sent.size()) - c.result;
    if (left > 0) {
      EXPECT_EQ(rez->ReceiveString(s, rest, left), left);
    }
  }
}

// A receive started by a handler while another waits (a larger one, so it
// needs more room than the last): each gets its own block whole, and the
// waiting one's buffer is still its own when its bytes come. The receive
// after them knows the room of the buffer that was kept.
TEST_F(VOduRudeTransfer, AReceiveInsideAnotherOnesWaitKeepsBothBlocks) {
  rez->TimeOut = 20;
  std::string warm;
  testing_support::SendAll(peer.Get(), "w");
  ASSERT_EQ(rez->ReceiveString(s, warm, 8), 1);  // the component now keeps a small buffer
  std::string inner;
  std::int32_t innerCount = -1;
  win::HWND nested = win::AllocateHWnd([&](win::TMessage&) {
    testing_support::SendAll(peer.Get(), "inner block");
    innerCount = rez->ReceiveString(s, inner, 4096);
    testing_support::SendAll(peer.Get(), "outer");
  });
  win::PostMessage(nested, win::WM_USER, 0, 0);
  std::string outer;
  EXPECT_EQ(rez->ReceiveString(s, outer, 8), 5);
  win::DeallocateHWnd(nested);
  EXPECT_EQ(innerCount, 11);
  EXPECT_EQ(inner, "inner block");
  EXPECT_EQ(outer, "outer");
  testing_support::SendAll(peer.Get(), "after the two of them");
  std::string after;
  EXPECT_EQ(rez->ReceiveString(s, after, 4096), 21);
  EXPECT_EQ(after, "after the two of them");
}

TEST_F(VOduRudeTransfer, ReceiveStringConvertsTheBlockToShiftJis) {
  testing_support::SendAll(peer.Get(), "\xA4\xA2\xA4\xA4\r\n");  // EUC-JP
  std::string text;
  rez->TimeOut = 20;
  rez->ReceiveString(s, text, 64);
  EXPECT_EQ(Hex(text), Hex(Sjis("あい\r\n")));
}

// The JIS shift state outlives a block: a shift received alone makes the next
// block's text convert, and a shift back ends that.
TEST_F(VOduRudeTransfer, ReceiveStringCarriesTheJisShiftIntoTheNextBlock) {
  RezUrav::KanjiCode = RezUrav::KanjiCodeJis;
  RezUrav::KanjiMode = RezUrav::KanaMode = 0;
  struct Block {
    std::string sent;
    std::string text;
  } blocks[] = {
      {"\x1B$B", ""},
      {"$\"$$\r\n", Sjis("あい\r\n")},
      {"\x1B(Bok\r\n", "ok\r\n"},
  };
  rez->TimeOut = 20;
  for (const Block& b : blocks) {
    testing_support::SendAll(peer.Get(), b.sent);
    std::string text = "old";
    EXPECT_EQ(rez->ReceiveString(s, text, 64), static_cast<std::int32_t>(b.sent.size()));
    EXPECT_EQ(Hex(text), Hex(b.text)) << "block " << Hex(b.sent);
  }
  EXPECT_EQ(RezUrav::KanjiMode, 0) << "the last block shifted back";
}

TEST_F(VOduRudeTransfer, PeerCloseGivesZeroAndAnEmptyText) {
  peer = Fd();
  rez->TimeOut = 20;
  std::string text = "old";
  EXPECT_EQ(rez->ReceiveString(s, text, 64), 0);
  EXPECT_EQ(text, "");
}

TEST_F(VOduRudeTransfer, AFailedReceiveLeavesTheTextAlone) {
  rez->TimeOut = -1;
  std::string text = "kept";
  EXPECT_THROW(rez->ReceiveString(s, text, 64), RezUrav::ECommError);
  EXPECT_EQ(text, "kept");
}

TEST_F(VOduRudeTransfer, SendStringSendsEveryByteAndNothingMore) {
  std::string big(5000, 'z');
  big[10] = '\0';
  big[4999] = '\0';
  EXPECT_EQ(rez->SendString(s, big), 5000);
  EXPECT_EQ(rez->SendString(s, ""), 0);
  EXPECT_EQ(rez->SendString(s, "*password#POR1\r"), 15);
  rez->CloseSocket(s);  // so the peer can read to the end of the stream
  s = -1;
  testing_support::StreamRead got = testing_support::ReadToEnd(peer.Get(), 5000);
  EXPECT_TRUE(got.ended) << "no end of stream";
  EXPECT_EQ(testing_support::FirstDifference(big + "*password#POR1\r", got.bytes), "");
}

// The send that fills the buffer is usually taken only in part: each count
// returned must be what went on the wire, no more and no less.
TEST_F(VOduRudeTransfer, SendIntoAFullBufferFailsAtOnceWithWouldBlock) {
  const std::string chunk(1 << 20, 'x');
  std::size_t sent = 0;
  try {
    for (int i = 0; i < 256; ++i) {
      const std::int32_t n = rez->SendString(s, chunk);
      ASSERT_GE(n, 0);
      ASSERT_LE(static_cast<std::size_t>(n), chunk.size());
      sent += static_cast<std::size_t>(n);
    }
    FAIL() << "the buffer never filled";
  } catch (const RezUrav::ECommError& e) {
    EXPECT_EQ(Hex(e.Message), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [送信ｴﾗｰ] 操作がﾌﾞﾛｯｸしました")));
  }
  const std::string got = testing_support::ReadFor(peer.Get(), sent, 5000);
  EXPECT_EQ(got.size(), sent) << "the counts returned all reached the peer";
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
  rez->CloseSocket(s);  // the peer now reads to the end of the stream at once
  s = -1;
  EXPECT_EQ(testing_support::ReadFor(peer.Get(), 1, 5000), "") << "nothing beyond them";
}

TEST(VOduRudeSend, SendingOnASocketThatNeverConnectedReportsNotConnected) {
  RezUrav::VOduRude rez(nullptr);
  winsock::SOCKET s = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
  try {
    rez.SendString(s, "x");
    FAIL() << "must raise";
  } catch (const RezUrav::ECommError& e) {
    EXPECT_EQ(Hex(e.Message), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [送信ｴﾗｰ] ｿｹｯﾄが接続されていません")));
    EXPECT_EQ(Hex(e.ErrorText()), Hex(Sjis("[送信ｴﾗｰ] ｿｹｯﾄが接続されていません")));
  }
  EXPECT_EQ(rez.ErrorNumber, winsock::WSAENOTCONN);
  winsock::closesocket(s);
}

}  // namespace
