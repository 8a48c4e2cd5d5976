// The component's own 100 ms timer, which drives the send watchdog: it runs
// from construction, Open enables it and CloseSocket stops it.
#include <gtest/gtest.h>

#include <memory>

#include "socket/RezUrav.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Pump.h"

namespace {

using testing_support::FakeClock;
using testing_support::PumpWaiting;

TEST(VOduRudeTimer, TicksEvery100MsFromConstructionWhileOpenAndNotAfterCloseSocket) {
  FakeClock clock(5000);
  auto rez = std::make_unique<RezUrav::VOduRude>(nullptr);
  clock.Advance(99);
  EXPECT_EQ(PumpWaiting(), 0);
  clock.Advance(1);
  EXPECT_EQ(PumpWaiting(), 1) << "running from construction";

  rez->ServerMode = true;  // listening on any port: no notification comes by itself
  std::int32_t s = rez->Open(false);
  clock.Advance(100);
  EXPECT_EQ(PumpWaiting(), 1) << "Open leaves the running countdown on its grid";
  rez->CloseSocket(s);
  clock.Advance(1000);
  EXPECT_EQ(PumpWaiting(), 0) << "CloseSocket stops it";

  s = rez->Open(false);
  clock.Advance(99);
  EXPECT_EQ(PumpWaiting(), 0);
  clock.Advance(1);
  EXPECT_EQ(PumpWaiting(), 1) << "Open starts it again";
  clock.Advance(250);
  EXPECT_EQ(PumpWaiting(), 1) << "missed ticks come as one";
  rez->CloseSocket(s);
}

}  // namespace
