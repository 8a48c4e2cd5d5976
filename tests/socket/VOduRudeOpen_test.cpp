#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReadWrite.h"
#include "tests/support/Sjis.h"
#include "tests/support/SocketDenial.h"

namespace {

using testing_support::Fd;
using testing_support::Hex;
using testing_support::LoopbackListener;
using testing_support::Sjis;

// What a failed Open leaves: the message raised, ErrorNumber and the sockets
// it left open.
std::string OpenFailure(RezUrav::VOduRude& rez) {
  int sockets = winsock::OpenSocketCount();
  std::string outcome;
  try {
    rez.Open(false);
    return "opened";
  } catch (const RezUrav::ECommError& e) {
    outcome = Hex(e.Message);
  }
  outcome += " | error " + std::to_string(rez.ErrorNumber) + " | sockets left " +
             std::to_string(winsock::OpenSocketCount() - sockets);
  return outcome;
}

// Whether the component still holds a socket: a shared Open returns the one
// held without any call, and otherwise tries to make a new one.
std::string HeldAfterwards(RezUrav::VOduRude& rez) {
  int sockets = winsock::OpenSocketCount();
  try {
    std::int32_t s = rez.Open(true);
    bool made = winsock::OpenSocketCount() > sockets;
    rez.CloseSocket(s);
    return made ? "none held" : "one held";
  } catch (const RezUrav::ECommError&) {
    return "none held";
  }
}

TEST(VOduRudeOpenFailure, APortWithAListenerFailsToBindAndTheSocketIsClosed) {
  LoopbackListener other;
  RezUrav::VOduRude rez(nullptr);
  rez.ServerMode = true;
  rez.TargetPort = other.Port();
  EXPECT_EQ(OpenFailure(rez), Hex(Sjis("ｿｹｯﾄｴﾗｰ : [ﾊﾞｲﾝﾄﾞｴﾗｰ] winsock 不明なｴﾗｰ[ｴﾗｰ番号 10048]")) +
                                  " | error 10048 | sockets left 0");
  rez.TargetPort = 0;
  EXPECT_EQ(HeldAfterwards(rez), "none held");
}

// The system gives no socket (as when the process has no descriptor left).
// Create has run before, so it is Open that meets the refusal.
TEST(VOduRudeOpenFailure, NoSocketFromTheSystemRaisesAndNothingIsHeld) {
  const std::string expected =
      Hex(Sjis("ｿｹｯﾄｴﾗｰ : ｿｹｯﾄが取得できませんでしたｵｰﾌﾟﾝされているﾌｧｲﾙ数が多すぎます")) +
      " | error 10024 | sockets left 0 | none held";
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "client");
    LoopbackListener target;
    std::string report = testing_support::RunInChild([&] {
      RezUrav::VOduRude rez(nullptr);
      rez.ServerMode = server;
      rez.TargetIPAddress = "127.0.0.1";
      rez.TargetPort = server ? 0 : target.Port();
      if (!testing_support::DenySocketCreation(EMFILE)) return std::string("sockets not denied");
      return OpenFailure(rez) + " | " + HeldAfterwards(rez);
    });
    EXPECT_EQ(report, expected);
  }
}

// Open without Share makes a new socket even while one is held, and leaves
// the old one open and working.
TEST(VOduRudeOpen, AnUnsharedOpenWhileHoldingASocketMakesAnotherAndKeepsTheFirst) {
  LoopbackListener listener;
  RezUrav::VOduRude rez(nullptr);
  rez.TargetIPAddress = "127.0.0.1";
  rez.TargetPort = listener.Port();
  std::int32_t first = rez.Open(false);
  Fd firstPeer = listener.Accept();
  int sockets = winsock::OpenSocketCount();
  std::int32_t second = rez.Open(false);
  Fd secondPeer = listener.Accept();
  ASSERT_GE(secondPeer.Get(), 0) << "the second Open connected";
  EXPECT_NE(second, first);
  EXPECT_EQ(winsock::OpenSocketCount(), sockets + 1) << "the first socket stays open";
  EXPECT_EQ(rez.Open(true), second) << "the component holds the new socket";

  EXPECT_EQ(rez.SendString(first, "one"), 3);
  EXPECT_EQ(testing_support::ReadFor(firstPeer.Get(), 3, 2000), "one");
  testing_support::SendAll(firstPeer.Get(), "back");
  rez.TimeOut = 20;
  std::string text;
  EXPECT_EQ(rez.ReceiveString(first, text, 16), 4);
  EXPECT_EQ(text, "back");
  rez.CloseSocket(second);
  winsock::closesocket(first);
}

}  // namespace
