#include "platform/win/MessageQueue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/win/internal/FdWatch.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Pump.h"
#include "tests/support/RecordingWindow.h"

namespace {

using testing_support::FakeClock;
using testing_support::PumpWaiting;
using testing_support::RecordingWindow;

constexpr win::UINT kMsg = win::WM_USER + 1;

// Records "<window tag>:<message>:<wParam>" for everything a window receives.
struct Journal {
  std::vector<std::string> entries;
  auto Recorder(const std::string& tag) {
    return [this, tag](win::TMessage& m) {
      entries.push_back(tag + ":" + std::to_string(m.Msg) + ":" + std::to_string(m.WParam));
    };
  }
};

TEST(MessageQueue, PostedMessagesArriveInPostingOrderAcrossWindows) {
  Journal j;
  RecordingWindow a(j.Recorder("a")), b(j.Recorder("b"));
  win::PostMessage(a.Handle(), kMsg, 1, 0);
  win::PostMessage(b.Handle(), kMsg, 2, 0);
  win::PostMessage(a.Handle(), kMsg, 3, 0);
  win::PostMessage(b.Handle(), kMsg, 4, 0);
  PumpWaiting();
  std::string m = std::to_string(kMsg);
  EXPECT_EQ(j.entries, (std::vector<std::string>{"a:" + m + ":1", "b:" + m + ":2", "a:" + m + ":3",
                                                 "b:" + m + ":4"}));
}

TEST(MessageQueue, ADueTimerGoesBetweenMessagesPostedBeforeAndAfterItFellDue) {
  FakeClock clock(0xFFFFFF00u);  // the 32-bit counter wraps 256 ms in
  Journal j;
  RecordingWindow w(j.Recorder("w"));
  ASSERT_EQ(win::SetTimer(w.Handle(), 7, 100), 7u);

  clock.Advance(99);
  win::PostMessage(w.Handle(), kMsg, 1, 0);  // just before the timer falls due
  clock.Advance(251);                        // due at 100, 200 and 300 while nobody looked
  win::PostMessage(w.Handle(), kMsg, 2, 0);
  win::MSG msg;
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u) << "a message posted before the timer fell due goes first";
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.message, win::WM_TIMER) << "a due timer goes before a message posted later";
  EXPECT_EQ(msg.wParam, 7u);
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "missed periods yield one WM_TIMER";

  clock.Advance(49);  // 399: the next grid point is 400, not 350 + 100
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE));
  clock.Advance(1);
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.message, win::WM_TIMER);
  win::KillTimer(w.Handle(), 7);
}

// A handler that posts again for every message it handles (a device that
// floods) still lets every timer through on its grid, oldest due first.
TEST(MessageQueue, AHandlerThatKeepsRepostingNeverStarvesATimer) {
  FakeClock clock(0);
  std::vector<std::string> timersAt;  // "<timer id>@<messages handled so far>"
  int handled = 0;
  win::HWND self = 0;
  RecordingWindow w([&](win::TMessage& m) {
    if (m.Msg == win::WM_TIMER) {
      timersAt.push_back(std::to_string(m.WParam) + "@" + std::to_string(handled));
      return;
    }
    ++handled;
    clock.Advance(1);
    win::PostMessage(self, kMsg, 0, 0);
  });
  self = w.Handle();
  win::SetTimer(self, 1, 10);
  win::SetTimer(self, 2, 25);
  win::PostMessage(self, kMsg, 0, 0);
  win::MSG msg;
  for (int i = 0; i < 60 && win::PeekMessage(msg, win::PM_REMOVE); ++i) win::DispatchMessage(msg);
  win::KillTimer(self, 1);
  win::KillTimer(self, 2);
  // The message posted at the very tick a timer falls due still goes first;
  // the one after it does not.
  EXPECT_EQ(timersAt,
            (std::vector<std::string>{"1@11", "1@21", "2@26", "1@31", "1@41", "1@51", "2@51"}));
}

TEST(MessageQueue, SetTimerAgainRestartsAndKillTimerStopsIt) {
  FakeClock clock(1000);
  RecordingWindow w([](win::TMessage&) {});
  win::MSG msg;
  win::SetTimer(w.Handle(), 1, 100);
  clock.Advance(90);
  win::SetTimer(w.Handle(), 1, 100);  // restart: now due at 190
  clock.Advance(20);
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "the first countdown must be gone";
  clock.Advance(80);
  EXPECT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));

  clock.Advance(500);
  EXPECT_EQ(win::KillTimer(w.Handle(), 1), win::TRUE);
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "no WM_TIMER after KillTimer";
  EXPECT_EQ(win::KillTimer(w.Handle(), 1), win::FALSE);
  EXPECT_EQ(win::SetTimer(0, 1, 10), 0u) << "no timer without a window";
}

// A 0 ms timer would be due at every look for ever and starve the queue.
TEST(MessageQueue, ATimerOf0MsRunsEveryMillisecondLikeOneOf1Ms) {
  FakeClock clock(5000);
  RecordingWindow w([](win::TMessage&) {});
  ASSERT_EQ(win::SetTimer(w.Handle(), 1, 0), 1u);
  win::MSG msg;
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "not due the moment it is set";
  for (int tick = 1; tick <= 2; ++tick) {
    clock.Advance(1);
    ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE)) << "due 1 ms later, tick " << tick;
    EXPECT_EQ(msg.message, win::WM_TIMER);
    EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "and not again within that ms";
  }
  win::KillTimer(w.Handle(), 1);
}

TEST(MessageQueue, HandlersMayPumpNestedWithoutLosingOrRepeatingMessages) {
  std::vector<std::string> seen;
  RecordingWindow w([&](win::TMessage& m) {
    seen.push_back("begin " + std::to_string(m.WParam));
    if (m.WParam == 1) PumpWaiting();  // like a wait that handles messages
    seen.push_back("end " + std::to_string(m.WParam));
  });
  win::PostMessage(w.Handle(), kMsg, 1, 0);
  win::PostMessage(w.Handle(), kMsg, 2, 0);
  win::PostMessage(w.Handle(), kMsg, 3, 0);
  PumpWaiting();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"begin 1", "begin 2", "end 2", "begin 3", "end 3", "end 1"}));
}

TEST(MessageQueue, MessagesForADestroyedWindowAreDropped) {
  Journal j;
  win::HWND a = win::AllocateHWnd(j.Recorder("a"));
  RecordingWindow b(j.Recorder("b"));
  // The first message destroys window a; its second message must not arrive.
  RecordingWindow killer([&](win::TMessage&) { win::DeallocateHWnd(a); });
  win::PostMessage(a, kMsg, 1, 0);
  win::PostMessage(killer.Handle(), kMsg, 0, 0);
  win::PostMessage(a, kMsg, 2, 0);
  win::PostMessage(b.Handle(), kMsg, 3, 0);
  PumpWaiting();
  std::string m = std::to_string(kMsg);
  EXPECT_EQ(j.entries, (std::vector<std::string>{"a:" + m + ":1", "b:" + m + ":3"}));
  EXPECT_EQ(win::PostMessage(a, kMsg, 4, 0), win::FALSE);
  EXPECT_EQ(win::IsWindow(a), win::FALSE);
  win::MSG stale{a, kMsg, 5, 0};
  EXPECT_EQ(win::DispatchMessage(stale), 0) << "dispatch to a window that is gone does nothing";
}

TEST(MessageQueue, AWindowMayDestroyItselfInsideItsOwnHandler) {
  int calls = 0;
  win::HWND self = 0;
  self = win::AllocateHWnd([&](win::TMessage&) {
    ++calls;
    win::DeallocateHWnd(self);
  });
  win::PostMessage(self, kMsg, 0, 0);
  win::PostMessage(self, kMsg, 0, 0);
  PumpWaiting();
  EXPECT_EQ(calls, 1);
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndBeforeTimers) {
  FakeClock clock(0);
  RecordingWindow w([](win::TMessage&) {});
  win::SetTimer(w.Handle(), 1, 10);
  win::PostQuitMessage(3);
  win::PostMessage(w.Handle(), kMsg, 0, 0);
  clock.Advance(10);
  win::MSG msg;
  ASSERT_TRUE(win::GetMessage(msg));
  EXPECT_EQ(msg.message, kMsg);
  EXPECT_FALSE(win::GetMessage(msg));
  EXPECT_EQ(msg.message, win::WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(win::GetMessage(msg));
  EXPECT_EQ(msg.message, win::WM_TIMER);
  win::KillTimer(w.Handle(), 1);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(MessageQueue, GetMessageSleepsInPollUntilTheTimerIsDue) {
  RecordingWindow w([](win::TMessage&) {});
  win::SetTimer(w.Handle(), 1, 300);
  auto start = std::chrono::steady_clock::now();
  double cpuBefore = CpuSeconds();
  win::MSG msg;
  ASSERT_TRUE(win::GetMessage(msg));
  double cpu = CpuSeconds() - cpuBefore;
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(msg.message, win::WM_TIMER);
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(cpu, 0.1) << "an idle wait must not use the processor";
  win::KillTimer(w.Handle(), 1);
}

// A message is ordered against timers by the moment its condition arose, not
// by when the loop saw it: one that arose before the timer fell due, or at that
// very tick, goes first even when the loop looks long after; one that arose
// after it waits behind the timer.
TEST(MessageQueue, ATimerGoesFirstOnlyWhenItFellDueStrictlyBeforeTheMessageArose) {
  FakeClock clock(0xFFFFFF00u);  // the counter wraps on the way
  Journal j;
  RecordingWindow w(j.Recorder("w"));
  win::SetTimer(w.Handle(), 1, 2000);  // due at start + 2000
  const win::DWORD start = 0xFFFFFF00u;
  clock.Advance(2500);  // the thread was busy past the limit
  win::PostMessageArisen(w.Handle(), kMsg, 1, 0, start + 1000);
  win::PostMessageArisen(w.Handle(), kMsg, 2, 0, start + 2000);
  win::PostMessageArisen(w.Handle(), kMsg, 3, 0, start + 2001);
  PumpWaiting();
  win::KillTimer(w.Handle(), 1);
  std::string m = std::to_string(kMsg), t = std::to_string(win::WM_TIMER);
  EXPECT_EQ(j.entries, (std::vector<std::string>{"w:" + m + ":1", "w:" + m + ":2", "w:" + t + ":1",
                                                 "w:" + m + ":3"}));
}

// Readiness is turned into messages whenever the queue looks, and a watch
// may post with the moment its source became able to report.
TEST(MessageQueue, FdReadinessBecomesAPostedMessageCarryingItsSourcesMoment) {
  FakeClock clock(0);
  Journal j;
  RecordingWindow w(j.Recorder("w"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  win::SetTimer(w.Handle(), 1, 5);
  const win::DWORD armedAt = 0;
  win::WatchFd(fds[0], POLLIN, [&](short) {
    win::PostMessageArisen(w.Handle(), kMsg, 9, 0, armedAt);
    win::WatchFd(fds[0], 0, nullptr);  // pause, as a notification is pending
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  clock.Advance(50);  // readiness seen only after the timer fell due
  PumpWaiting();
  win::UnwatchFd(fds[0]);
  close(fds[0]);
  close(fds[1]);
  win::KillTimer(w.Handle(), 1);
  std::string m = std::to_string(kMsg);
  EXPECT_EQ(j.entries, (std::vector<std::string>{"w:" + m + ":9",
                                                 "w:" + std::to_string(win::WM_TIMER) + ":1"}));
}

// Each watch pauses the other when it reports, as a socket whose handler
// closes or deselects another does: whichever comes first in the pass, the
// other, though ready, must not be called.
TEST(MessageQueue, AWatchPausedEarlierInTheSamePollIsNotCalled) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  int calls = 0;
  win::FdReady onA, onB;
  onA = [&](short) {
    ++calls;
    win::WatchFd(b[0], 0, onB);
  };
  onB = [&](short) {
    ++calls;
    win::WatchFd(a[0], 0, onA);
  };
  win::WatchFd(a[0], POLLIN, onA);
  win::WatchFd(b[0], POLLIN, onB);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  win::WaitMessage(0);
  EXPECT_EQ(calls, 1) << "both fds were ready in one poll; the second watch was paused by then";
  for (int* p : {a, b}) {
    win::UnwatchFd(p[0]);
    close(p[0]);
    close(p[1]);
  }
}

// A handler that looked at the queue (a nested wait) and then stayed busy:
// what became ready meanwhile is still seen before a timer that fell due
// during the handler.
TEST(MessageQueue, ReadinessDuringAHandlerAfterItsNestedLookGoesBeforeATimerDueMeanwhile) {
  FakeClock clock(0);
  Journal j;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RecordingWindow w([&](win::TMessage& m) {
    j.entries.push_back(std::to_string(m.Msg) + ":" + std::to_string(m.WParam));
    if (m.Msg != kMsg || m.WParam != 1) return;
    win::MSG none;
    EXPECT_FALSE(win::PeekMessage(none, win::PM_NOREMOVE));  // the nested look
    ASSERT_EQ(write(fds[1], "x", 1), 1);                     // ready while busy
    clock.Advance(100);                                      // past the timer
  });
  win::WatchFd(fds[0], POLLIN, [&](short) {
    win::PostMessageArisen(w.Handle(), kMsg, 2, 0, 0);  // able to report since 0
    win::WatchFd(fds[0], 0, nullptr);
  });
  win::SetTimer(w.Handle(), 7, 50);
  win::PostMessage(w.Handle(), kMsg, 1, 0);
  PumpWaiting();
  win::UnwatchFd(fds[0]);
  win::KillTimer(w.Handle(), 7);
  close(fds[0]);
  close(fds[1]);
  std::string m = std::to_string(kMsg), t = std::to_string(win::WM_TIMER);
  EXPECT_EQ(j.entries, (std::vector<std::string>{m + ":1", m + ":2", t + ":7"}));
}

TEST(MessageQueue, WaitForWorkReportsAnExtraFdWithoutDispatching) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(win::WaitForWork(fds[0], POLLIN, 1000) & POLLIN);
  close(fds[0]);
  close(fds[1]);
}

TEST(MessageQueue, DestroyingAWindowStopsItsTimersAndFreesIt) {
  FakeClock clock(0);
  int before = win::LiveWindowCount();
  win::HWND w = win::AllocateHWnd([](win::TMessage&) { FAIL() << "timer of a dead window"; });
  win::SetTimer(w, 1, 10);
  EXPECT_EQ(win::LiveWindowCount(), before + 1);
  win::DeallocateHWnd(w);
  EXPECT_EQ(win::LiveWindowCount(), before);
  clock.Advance(100);
  EXPECT_EQ(PumpWaiting(), 0);
}

}  // namespace

namespace {

// A pipe whose readiness posts kMsg with wParam `tag`, carrying the moment 0,
// and pauses its watch until the test is done with it.
class WatchedPipe {
 public:
  WatchedPipe(win::HWND target, win::WPARAM tag) {
    EXPECT_EQ(pipe(FFds), 0);
    win::WatchFd(FFds[0], POLLIN, [this, target, tag](short) {
      win::PostMessageArisen(target, kMsg, tag, 0, 0);
      win::WatchFd(FFds[0], 0, nullptr);
    });
  }
  ~WatchedPipe() {
    win::UnwatchFd(FFds[0]);
    close(FFds[0]);
    close(FFds[1]);
  }
  WatchedPipe(const WatchedPipe&) = delete;
  WatchedPipe& operator=(const WatchedPipe&) = delete;
  void MakeReady() { ASSERT_EQ(write(FFds[1], "x", 1), 1); }

 private:
  int FFds[2];
};

// Between two looks at the queue the thread may wait elsewhere (the receive
// wait's periods sleep on an event): the second look polls again, however
// little the clock moved, so readiness is neither missed nor put behind a
// timer that fell due after it.
TEST(MessageQueue, EveryLookAfterAWaitElsewherePollsAgain) {
  FakeClock clock(0);
  Journal j;
  RecordingWindow w(j.Recorder("w"));
  WatchedPipe source(w.Handle(), 2);
  win::WaitMessage(0);
  win::MSG msg;
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE)) << "nothing yet";
  source.MakeReady();  // during a wait outside the queue
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE)) << "the second look saw nothing";
  EXPECT_EQ(msg.message, kMsg);

  win::SetTimer(w.Handle(), 1, 50);
  WatchedPipe second(w.Handle(), 3);
  EXPECT_FALSE(win::PeekMessage(msg, win::PM_REMOVE));
  second.MakeReady();
  clock.Advance(100);  // the timer fell due while the thread waited elsewhere
  ASSERT_TRUE(win::PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u) << "ready since 0, so before the timer due at 50";
  win::KillTimer(w.Handle(), 1);
}

// A handler that pumps the queue sees readiness that arrived after the
// loop's last poll, also when that poll woke the loop a moment ago.
TEST(MessageQueue, AHandlerThatPumpsSeesReadinessThatCameAfterTheLoopsLastPoll) {
  Journal j;
  WatchedPipe* source = nullptr;
  bool sawIt = false;
  RecordingWindow w([&](win::TMessage& m) {
    j.entries.push_back(std::to_string(m.WParam));
    if (m.WParam != 1) return;
    source->MakeReady();
    win::MSG nested;
    sawIt = win::PeekMessage(nested, win::PM_NOREMOVE) && nested.wParam == 2;
  });
  WatchedPipe pipe(w.Handle(), 2);
  source = &pipe;
  win::PostMessage(w.Handle(), kMsg, 1, 0);
  win::WaitMessage(0);  // the loop's poll, just before it takes message 1
  PumpWaiting();
  EXPECT_TRUE(sawIt) << "the nested look did not poll";
}

// Readiness found when a timer is due is weighed against that timer even
// when it lands behind a message posted after the timer fell due: the timer
// waits until every message that arose before it is out.
TEST(MessageQueue, ReadinessFoundWhenATimerIsDueGoesBeforeItEvenBehindALaterMessage) {
  FakeClock clock(0);
  Journal j;
  RecordingWindow w(j.Recorder("w"));
  WatchedPipe source(w.Handle(), 2);
  win::SetTimer(w.Handle(), 1, 50);
  source.MakeReady();
  clock.Advance(100);
  win::PostMessage(w.Handle(), kMsg, 1, 0);  // arose at 100, after the timer
  PumpWaiting();
  win::KillTimer(w.Handle(), 1);
  std::string m = std::to_string(kMsg), t = std::to_string(win::WM_TIMER);
  EXPECT_EQ(j.entries, (std::vector<std::string>{"w:" + m + ":1", "w:" + m + ":2", "w:" + t + ":1"}));
}

// A readiness callback may pump the queue, and the nested look may watch
// more fds than the pass that called it: the pass goes on over its own set.
TEST(MessageQueue, AReadinessCallbackMayPumpTheQueueWhileWatchesGrow) {
  int first[2], second[2];  // watched in this order: the first's callback pumps
  ASSERT_EQ(pipe(first), 0);
  ASSERT_EQ(pipe(second), 0);
  ASSERT_EQ(write(first[1], "x", 1), 1);
  ASSERT_EQ(write(second[1], "x", 1), 1);
  std::vector<std::array<int, 2>> idle(64);
  int firstCalls = 0, secondCalls = 0;
  win::WatchFd(second[0], POLLIN, [&](short) {
    ++secondCalls;
    win::WatchFd(second[0], 0, nullptr);
  });
  win::WatchFd(first[0], POLLIN, [&](short) {
    ++firstCalls;
    win::WatchFd(first[0], 0, nullptr);
    for (auto& p : idle) {
      ASSERT_EQ(pipe(p.data()), 0);
      win::WatchFd(p[0], POLLIN, [](short) {});
    }
    win::MSG msg;
    win::PeekMessage(msg, win::PM_NOREMOVE);  // polls a larger set
  });
  win::WaitMessage(0);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1) << "the nested pass reported it; the outer one must not again";
  for (int* p : {first, second}) {
    win::UnwatchFd(p[0]);
    close(p[0]);
    close(p[1]);
  }
  for (auto& p : idle) {
    win::UnwatchFd(p[0]);
    for (int fd : p) close(fd);
  }
}

}  // namespace
