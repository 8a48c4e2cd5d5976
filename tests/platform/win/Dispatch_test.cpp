/*
 * Checks the dispatch helpers over the message queue. DispatchWaiting and DispatchOne hand WM_QUIT
 * to a caller's handler and dispatch everything else, and a keep-going callback bounds how many
 * messages are taken. WaitMessage blocks until a message, a due timer or its timeout, without
 * removing anything.
 */
#include "platform/win/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/win/MessageQueue.h"
#include "tests/support/RecordingWindow.h"

namespace {

using testing_support::RecordingWindow;

constexpr win::UINT kMsg = win::WM_USER + 1;

TEST(Dispatch, AQuitGoesToTheCallersHandlerAndEverythingElseIsDispatched) {
  std::vector<win::WPARAM> dispatched;
  RecordingWindow w([&](win::TMessage& m) { dispatched.push_back(m.WParam); });
  win::PostMessage(w.Handle(), kMsg, 1, 0);
  win::PostQuitMessage(7);
  win::PostMessage(w.Handle(), kMsg, 2, 0);
  std::vector<int> quits;
  // Three taken: the two posted messages plus the quit between them, which does not cut the pass
  // short.
  EXPECT_EQ(win::DispatchWaiting([&](int code) { quits.push_back(code); }), 3)
      << "a quit request counts as taken";
  EXPECT_EQ(dispatched, (std::vector<win::WPARAM>{1, 2}));
  EXPECT_EQ(quits, std::vector<int>{7});

  win::PostQuitMessage(3);
  EXPECT_TRUE(win::DispatchOne({})) << "without a handler the quit is dropped";
  EXPECT_FALSE(win::DispatchOne({})) << "and nothing waits any more";
  EXPECT_EQ(win::DispatchWaiting({}), 0);
}

TEST(Dispatch, KeepGoingIsAskedBeforeEveryMessageSoAFloodCannotHoldTheCaller) {
  int handled = 0;
  RecordingWindow w([&](win::TMessage&) {
    ++handled;
    win::PostMessage(w.Handle(), kMsg, 0, 0);  // a flood: every message brings the next
  });
  win::PostMessage(w.Handle(), kMsg, 0, 0);
  int asked = 0;
  // The callback returns true for the first three questions and false on the fourth, so three
  // messages go through although the queue never empties.
  EXPECT_EQ(win::DispatchWaiting({}, [&] { return ++asked <= 3; }), 3);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(asked, 4) << "asked once before each message and once more to stop";
}

TEST(Dispatch, WaitMessageReturnsWhenAMessageWaitsOrTheTimeIsOver) {
  using Clock = std::chrono::steady_clock;
  RecordingWindow w([](win::TMessage&) {});
  win::PostMessage(w.Handle(), kMsg, 0, 0);
  auto start = Clock::now();
  win::WaitMessage(5000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "a waiting message ends the wait";
  EXPECT_EQ(win::DispatchWaiting({}), 1) << "the wait takes nothing off the queue";

  start = Clock::now();
  win::WaitMessage(100);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90)) << "nothing to wake it early";

  win::SetTimer(w.Handle(), 1, 100);
  start = Clock::now();
  // -1 waits without limit; only the 100 ms timer set above can end it.
  win::WaitMessage(-1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "a due timer ends an endless wait";
  win::KillTimer(w.Handle(), 1);
}

}  // namespace
