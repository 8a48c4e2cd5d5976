// A component that waits for a device must let the process sleep: its send
// watchdog has nothing to do outside a send, so its timer does not run then.
#include <gtest/gtest.h>

#include <memory>

#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"

namespace {

using testing_support::LoopbackListener;
using testing_support::PumpFor;
using testing_support::PumpUntil;

TEST(VOduRudeIdle, NoTimerMessageWakesAComponentThatWaitsOutsideASend) {
  auto rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  rez->TimeOut = 30;  // a watchdog that would count, were a send running
  EXPECT_EQ(PumpFor(350), 0) << "before Open";

  LoopbackListener listener;
  bool connected = false;
  rez->onConnect = [&](sysutils::TObject*, std::int32_t) { connected = true; };
  rez->TargetIPAddress = "127.0.0.1";
  rez->TargetPort = listener.Port();
  std::int32_t s = rez->Open(false);
  ASSERT_TRUE(PumpUntil([&] { return connected; }));
  auto peer = listener.Accept();
  EXPECT_EQ(PumpFor(350), 0) << "connected and idle";

  EXPECT_EQ(rez->SendString(s, "x"), 1);
  EXPECT_EQ(PumpFor(350), 0) << "after a send that returned at once";
  rez->CloseSocket(s);
}

}  // namespace
