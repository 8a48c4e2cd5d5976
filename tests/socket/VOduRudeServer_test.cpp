/*
 * Tests a listening VOduRude component. Each client connection is accepted on a handle of its own,
 * which onAccept reports with the peer address, and reads, sends and closes are routed by that
 * handle. The fixture checks that every handler exception reaches the application with the
 * component as sender, and keeps the accepted handles and the listening socket for TearDown. The
 * tests show that closing an accepted socket also closes the listener, that only the low 16 bits
 * of the port count, and that serving goes on after handlers throw. A child process with a lowered
 * descriptor limit shows that a failed accept still reaches onAccept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/TApplication.h"
#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"
#include "tests/support/ReadWrite.h"

namespace {

using testing_support::ConnectLoopback;
using testing_support::Fd;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::ReadFor;
using testing_support::SendAll;

// A listening component on a port the system chose; accepted sockets and the
// application's exception reports are recorded.
class VOduRudeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base that leak checks compare against.
    baseSockets = winsock::OpenSocketCount();
    vcl::Application->OnException = [this](sysutils::TObject* sender,
                                           const sysutils::Exception& e) {
      // Every report must name this component as its sender.
      EXPECT_EQ(sender, rez.get()) << "the component reports its handlers' exceptions";
      reports.push_back(e.Message);
    };
    rez->ServerMode = true;
    // Handles and addresses are pushed together, so addresses[i] belongs to accepted[i].
    rez->onAccept = [this](sysutils::TObject*, std::int32_t s, const std::string& ip) {
      accepted.push_back(s);
      addresses.push_back(ip);
    };
  }
  void TearDown() override {
    vcl::Application->OnException = nullptr;
    // Closing what is already closed fails harmlessly: handles are never reused.
    for (auto s : accepted) winsock::closesocket(s);
    winsock::closesocket(listening);
    rez.reset();
  }
  // The default port 0 lets the system choose; SelfPort then names the chosen port.
  void Listen(std::int32_t port = 0) {
    rez->TargetPort = port;
    listening = rez->Open(false);
  }
  // A client that the component has accepted; its handle is accepted.back().
  Fd Connect() {
    // Counting from the size before the connect makes Connect wait for this client's FD_ACCEPT
    // alone, even while earlier clients are still recorded.
    std::size_t before = accepted.size();
    Fd client = ConnectLoopback(rez->SelfPort);
    EXPECT_TRUE(PumpUntil([&] { return accepted.size() > before; })) << "no FD_ACCEPT";
    return client;
  }

  std::unique_ptr<RezUrav::VOduRude> rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  std::int32_t listening = -1;
  std::vector<std::int32_t> accepted;
  std::vector<std::string> addresses;
  std::vector<std::string> reports;
  int baseSockets = 0;
};

TEST_F(VOduRudeServer, EachClientIsServedOnItsOwnHandle) {
  std::vector<std::pair<std::int32_t, std::string>> received;
  std::vector<std::int32_t> closed;
  rez->TimeOut = 20;
  rez->onReceive = [&](sysutils::TObject*, std::int32_t s) {
    char buffer[64];
    std::int32_t n = rez->ReceiveBuffer(s, buffer, sizeof buffer);
    // The handle passed to the handler tells which client these n bytes came from.
    received.emplace_back(s, std::string(buffer, static_cast<std::size_t>(n)));
  };
  rez->onClose = [&](sysutils::TObject*, std::int32_t s) { closed.push_back(s); };
  Listen();
  Fd clients[3] = {Connect(), Connect(), Connect()};
  ASSERT_EQ(accepted.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(accepted[i], listening);
    EXPECT_EQ(addresses[i], "127.0.0.1");
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(accepted[i], accepted[j]);
  }

  // Sent in reverse order, so arrival order cannot stand in for the handle.
  for (int i = 2; i >= 0; --i) SendAll(clients[i].Get(), "client" + std::to_string(i));
  ASSERT_TRUE(PumpUntil([&] { return received.size() == 3; }));
  for (const auto& [s, text] : received) {
    // Clients were accepted in connect order, so a handle's index in accepted is its client
    // number; the bytes read on accepted[2] must be client2.
    auto at = std::find(accepted.begin(), accepted.end(), s) - accepted.begin();
    EXPECT_EQ(text, "client" + std::to_string(at)) << "read on handle " << s;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rez->SendString(accepted[i], "to" + std::to_string(i)), 3);
    EXPECT_EQ(ReadFor(clients[i].Get(), 3, 2000), "to" + std::to_string(i));
  }

  clients[1] = Fd();
  ASSERT_TRUE(PumpUntil([&] { return !closed.empty(); }));
  PumpFor(100);
  // Only the handle of the client that closed gets onClose; the other two stay connected.
  EXPECT_EQ(closed, std::vector<std::int32_t>{accepted[1]}) << "only the client that left";
}

TEST_F(VOduRudeServer, ClosingOneAcceptedSocketClosesTheListenerButNoOtherClient) {
  std::vector<std::int32_t> received;
  rez->onReceive = [&](sysutils::TObject*, std::int32_t s) {
    char buffer[16];
    rez->ReceiveBuffer(s, buffer, sizeof buffer);
    received.push_back(s);
  };
  Listen();
  Fd first = Connect(), second = Connect();
  int port = rez->SelfPort;

  // Closing the first accepted socket also closes the listener, so only the second client's
  // accepted socket remains above the base count.
  rez->CloseSocket(accepted[0]);
  EXPECT_EQ(winsock::OpenSocketCount(), baseSockets + 1) << "only the second client's socket";
  EXPECT_EQ(testing_support::ReadFor(first.Get(), 1, 2000), "") << "the first client sees the end";
  EXPECT_THROW(ConnectLoopback(port), std::runtime_error) << "nobody listens any more";
  PumpFor(100);
  // No client is accepted after the listener closed.
  EXPECT_EQ(accepted.size(), 2u) << "no FD_ACCEPT after the close";

  SendAll(second.Get(), "still here");
  ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
  // The second client is still served, on its own handle.
  EXPECT_EQ(received[0], accepted[1]);
  EXPECT_EQ(rez->SendString(accepted[1], "yes"), 3);
  EXPECT_EQ(ReadFor(second.Get(), 3, 2000), "yes");
}

TEST_F(VOduRudeServer, OnlyTheLow16BitsOfTargetPortAreListenedOn) {
  const int port = testing_support::UnusedLoopbackPort();
  // Three TargetPort values whose low 16 bits all equal port; for port 5000 the last is 5000 -
  // 196608 = -191608.
  for (std::int32_t targetPort : {port + 65536, port - 65536, port - 3 * 65536}) {
    SCOPED_TRACE("TargetPort " + std::to_string(targetPort));
    // Each round must accept exactly one client of its own.
    accepted.clear();
    Listen(targetPort);
    EXPECT_EQ(rez->SelfPort, port);
    Fd client = Connect();
    ASSERT_EQ(accepted.size(), 1u);
    rez->CloseSocket(accepted[0]);  // and the listening socket
  }
}

TEST_F(VOduRudeServer, HandlerExceptionsAreReportedAndServingGoesOn) {
  std::string texts;
  // This handler replaces the fixture's, so it records the handle itself before throwing.
  rez->onAccept = [&](sysutils::TObject*, std::int32_t s, const std::string&) {
    accepted.push_back(s);
    throw sysutils::Exception("accept failed");
  };
  rez->onReceive = [&](sysutils::TObject*, std::int32_t s) {
    char buffer[16];
    std::int32_t n = rez->ReceiveBuffer(s, buffer, sizeof buffer);
    texts.append(buffer, static_cast<std::size_t>(n));
    throw sysutils::Exception("receive failed");
  };
  rez->onClose = [&](sysutils::TObject*, std::int32_t) {
    throw sysutils::Exception("close failed");
  };
  Listen();

  Fd client = Connect();
  SendAll(client.Get(), "one");
  ASSERT_TRUE(PumpUntil([&] { return texts == "one"; }));
  SendAll(client.Get(), "two");  // the read in the failed handler re-enabled FD_READ
  ASSERT_TRUE(PumpUntil([&] { return texts == "onetwo"; }));
  client = Fd();
  // Four reports: one from onAccept, two from onReceive and one from onClose, so the close was
  // still announced after the receive handlers threw.
  ASSERT_TRUE(PumpUntil([&] { return reports.size() == 4; }));
  Fd another = Connect();
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_NE(accepted[1], -1);
  // A second client is still accepted after onAccept threw, which gives the fifth report.
  EXPECT_EQ(reports, (std::vector<std::string>{"accept failed", "receive failed", "receive failed",
                                               "close failed", "accept failed"}));
}

// A component whose accept finds no descriptor left, the first time only.
// The limit is lowered for the accept call alone, and in a child process.
class VOduRudeWithoutDescriptors : public RezUrav::VOduRude {
 public:
  using VOduRude::VOduRude;
  // Only the first accept runs with descriptors exhausted; once one has, later accepts go straight
  // to the base accept.
  void DoAccept() override {
    if (exhaustedAccepts > 0) {
      VOduRude::DoAccept();
      return;
    }
    // The limit stays lowered only while exhausted lives, so it is back to normal as soon as this
    // accept returns.
    testing_support::DescriptorsExhausted exhausted;
    // If the limit could not be lowered, exhaustedAccepts stays 0 and the caller reports that
    // instead of a result.
    if (exhausted.Holds()) ++exhaustedAccepts;
    VOduRude::DoAccept();
  }
  int exhaustedAccepts = 0;
};

// What onAccept saw, one entry per call.
std::string AcceptWithoutDescriptors() {
  VOduRudeWithoutDescriptors rez(nullptr);
  rez.ServerMode = true;
  std::int32_t listening = rez.Open(false);
  std::string seen;
  rez.onAccept = [&](sysutils::TObject*, std::int32_t s, const std::string& ip) {
    // -1 marks the accept that failed; a handle equal to the listening socket is not recorded.
    if (s == -1)
      seen += "S=-1; ";
    else if (s != listening)
      seen += "socket from " + ip + "; ";
  };
  Fd client = ConnectLoopback(rez.SelfPort);
  // The result of the wait is ignored; on a timeout the return value is whatever seen holds by
  // then.
  PumpUntil([&] { return seen.find("socket") != std::string::npos; });
  if (rez.exhaustedAccepts == 0) return std::string("descriptor limit not lowered");
  return seen;
}

// A failed accept still reaches onAccept, with S = -1; the peer stays
// waiting, and the next FD_ACCEPT serves it.
TEST(VOduRudeFailedAccept, OnAcceptGetsMinusOneAndTheNextAcceptServesThePeer) {
  // Runs in a child process so the lowered limit cannot affect this one; the expected text says
  // the failed accept came first and the next one served the same peer.
  EXPECT_EQ(testing_support::RunInChild(AcceptWithoutDescriptors, 10),
            "S=-1; socket from 127.0.0.1; ");
}

}  // namespace
