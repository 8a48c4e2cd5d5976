// The fixture of the socket tests: a loopback listener, a window that records
// every notification, and sockets closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/win/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"

namespace winsock_tests {

namespace ws = winsock;
using testing_support::Fd;
using testing_support::LoopbackListener;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::PumpWaiting;

// Message id that WSAAsyncSelect is given; the window records only messages with this id.
constexpr win::UINT kNotify = win::WM_USER + 100;

// One recorded message: the socket from WParam, the event from the low word of LParam and the
// error from its high word; the defaulted == lets EXPECT_EQ compare whole vectors of them.
struct Notification {
  ws::SOCKET s;
  int event;
  int error;
  bool operator==(const Notification&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Notification& n) {
  return os << "{" << n.s << ", event " << n.event << ", error " << n.error << "}";
}

// Posted by the test itself, to show what was queued before it.
constexpr Notification kMarker{0, 0, 0};

// Member initializers run before SetUp, so the window exists before WSAStartup.
class WinsockSockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0); }
  // Closes only the sockets NewSocket recorded, so a socket made another way must be closed by its
  // test or the final count check fails.
  void TearDown() override {
    for (ws::SOCKET s : open) ws::closesocket(s);
    win::DeallocateHWnd(window);
    ws::WSACleanup();
    EXPECT_EQ(ws::OpenSocketCount(), 0);
  }

  // EXPECT rather than ASSERT: an invalid handle is still recorded and handed back.
  ws::SOCKET NewSocket() {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    EXPECT_NE(s, ws::INVALID_SOCKET);
    open.push_back(s);
    return s;
  }
  static ws::sockaddr_in Loopback(int port) {
    ws::sockaddr_in a;
    a.sin_family = ws::AF_INET;
    a.sin_port = ws::htons(static_cast<ws::u_short>(port));
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    return a;
  }
  static const ws::sockaddr* Addr(const ws::sockaddr_in& a) {
    return reinterpret_cast<const ws::sockaddr*>(&a);
  }
  // A socket connected to the listener with FD_READ + FD_CLOSE selected, and its peer.
  ws::SOCKET ConnectedPair(Fd& peer, long mask = ws::FD_READ | ws::FD_CLOSE) {
    // The connect runs before the selection, so it blocks and returns 0 instead of WSAEWOULDBLOCK.
    ws::SOCKET s = NewSocket();
    auto a = Loopback(listener.Port());
    EXPECT_EQ(ws::connect(s, Addr(a), sizeof a), 0) << "blocking connect";
    peer = listener.Accept();
    EXPECT_EQ(ws::WSAAsyncSelect(s, window, kNotify, mask), 0);
    return s;
  }
  std::size_t Count(int event) const {
    std::size_t n = 0;
    for (const auto& x : seen) n += x.event == event;
    return n;
  }
  // Pumps until at least the given count of that event is recorded, returning what PumpUntil
  // returns.
  bool Saw(int event, std::size_t times = 1) {
    return PumpUntil([&] { return Count(event) >= times; });
  }

  ws::WSADATA data;
  LoopbackListener listener;
  std::vector<ws::SOCKET> open;
  std::vector<Notification> seen;
  // A posted marker with wParam and lParam 0 records as {0, 0, 0}, equal to kMarker.
  win::HWND window = win::AllocateHWnd([this](win::TMessage& m) {
    if (m.Msg == kNotify)
      seen.push_back(
          {static_cast<ws::SOCKET>(m.WParam), win::LOWORD(m.LParam), win::HIWORD(m.LParam)});
  });
};

}  // namespace winsock_tests
