/*
 * Checks vcl::TTimer against a fake millisecond clock. Arm gives it an interval and a counting
 * handler; FiredAfter moves the clock, pumps waiting messages and returns the running total of
 * calls. The tests cover the defaults, which assignments restart the countdown, stopping at
 * interval 0 or when disabled, and an exception from OnTimer reaching the application's
 * OnException while the timer keeps going.
 */
#include "platform/vcl/TTimer.h"

#include <gtest/gtest.h>

#include "platform/sysutils/Exception.h"
#include "platform/vcl/TApplication.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Pump.h"

namespace {

using testing_support::FakeClock;
using testing_support::PumpWaiting;

class TTimerTest : public ::testing::Test {
 protected:
  // 16 ms short of the 32-bit wrap, so the countdowns below cross it.
  FakeClock clock{0xFFFFFFF0u};
  vcl::TTimer timer{nullptr};
  int fired = 0;

  void Arm(win::UINT interval) {
    timer.SetInterval(interval);
    timer.SetOnTimer([this](sysutils::TObject*) { ++fired; });
  }
  int FiredAfter(win::DWORD ms) {
    clock.Advance(ms);
    PumpWaiting();
    // The total since the fixture began, not the calls made during this step.
    return fired;
  }
};

TEST_F(TTimerTest, StartsEnabledWithASecondAndRunsOnlyWithAHandler) {
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_EQ(FiredAfter(5000), 0) << "no OnTimer, no timer";
  Arm(100);
  EXPECT_EQ(FiredAfter(99), 0);
  EXPECT_EQ(FiredAfter(1), 1);
  EXPECT_EQ(FiredAfter(100), 2);
}

TEST_F(TTimerTest, AssigningTheSameValueLeavesTheCountdownRunning) {
  Arm(100);
  clock.Advance(60);
  timer.SetInterval(100);
  timer.SetEnabled(true);
  // Armed at 0 and unchanged by the assignments at 60, so it falls due at 100 = 60 + 40.
  EXPECT_EQ(FiredAfter(40), 1);
}

TEST_F(TTimerTest, AssigningADifferentValueRestartsTheCountdown) {
  Arm(100);
  clock.Advance(60);
  timer.SetInterval(50);  // now due 50 from here
  EXPECT_EQ(FiredAfter(40), 0);
  EXPECT_EQ(FiredAfter(10), 1);

  clock.Advance(30);
  timer.SetEnabled(false);
  EXPECT_EQ(FiredAfter(500), 1) << "disabled";
  // Re-enabling starts a full 50 ms countdown, so 49 ms later nothing has fired.
  timer.SetEnabled(true);
  EXPECT_EQ(FiredAfter(49), 1);
  EXPECT_EQ(FiredAfter(1), 2);
}

TEST_F(TTimerTest, IntervalZeroStopsTheTimer) {
  Arm(100);
  timer.SetInterval(0);
  EXPECT_EQ(FiredAfter(1000), 0);
}

TEST_F(TTimerTest, AnExceptionInOnTimerIsReportedAndTheTimerKeepsRunning) {
  std::string reported;
  vcl::Application->OnException = [&](sysutils::TObject* sender, const sysutils::Exception& e) {
    EXPECT_EQ(sender, &timer);
    reported = e.Message;
  };
  timer.SetInterval(10);
  timer.SetOnTimer([this](sysutils::TObject*) {
    ++fired;
    throw sysutils::Exception("boom");
  });
  EXPECT_EQ(FiredAfter(10), 1);
  EXPECT_EQ(reported, "boom");
  EXPECT_EQ(FiredAfter(10), 2);
  // Cleared so later tests do not call into this test's captured locals.
  vcl::Application->OnException = nullptr;
}

}  // namespace
