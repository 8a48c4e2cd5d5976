#include "platform/win/MessageQueue.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win/Tick.h"
#include "platform/win/internal/FdWatch.h"

namespace win {
namespace {

std::atomic<HWND> g_nextWindow{1};

struct Timer {
  HWND wnd;
  UINT_PTR id;
  DWORD interval;
  DWORD due;
  // The I/O sources were told that this due time came: once per due time.
  bool dueLooked = false;
};

// A posted message and the tick its condition arose at, which orders it
// against timers: the posting moment, or for a notification the moment its
// socket could first report it, however late the loop got round to it.
struct Posted {
  MSG msg;
  DWORD arose;
};

struct Watch {
  short events;
  std::shared_ptr<FdReady> onReady;
};

class ThreadQueue {
 public:
  std::deque<Posted> posted;
  std::map<HWND, std::shared_ptr<WndProc>> windows;
  std::vector<Timer> timers;  // in creation order: ties go to the older timer
  std::map<int, Watch> watches;
  bool quitPending = false;
  int quitCode = 0;
  TimerDueLook dueLook;
  // A wait's poll just collected the readiness, at pollTick, and no watch
  // changed since: the next peek, and only it, may skip looking again
  // within the same tick. Anything else (a handler, a sleep outside the
  // queue, the receive wait's periods) ends with a fresh look.
  bool pollIsFresh = false;
  DWORD pollTick = 0;
  // Reused, so an idle tick allocates nothing; handed out to one pass at a
  // time, so a readiness callback that pumps the queue polls a set of its own.
  std::vector<pollfd> spareSet;

  // The timer that fell due first, if any is due now.
  std::optional<std::size_t> DueTimer(DWORD now) const {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < timers.size(); ++i) {
      if (TicksUntil(timers[i].due, now) != 0) continue;
      if (!best || static_cast<std::int32_t>(timers[i].due - timers[*best].due) < 0) best = i;
    }
    return best;
  }

  // Milliseconds until the next timer, or -1 when none runs.
  int NextTimerTimeout(DWORD now) const {
    std::optional<DWORD> wait;
    for (const Timer& t : timers) {
      DWORD left = TicksUntil(t.due, now);
      if (!wait || left < *wait) wait = left;
    }
    return wait ? static_cast<int>(std::min<DWORD>(*wait, INT_MAX)) : -1;
  }

  // Polls the watched fds (and an extra one) and hands readiness to the watches.
  short Poll(int fd, short events, int timeoutMs) {
    std::vector<pollfd> fds = std::move(spareSet);
    fds.clear();
    short extra = PollSet(fds, fd, events, timeoutMs);
    if (fds.capacity() > spareSet.capacity()) spareSet = std::move(fds);
    return extra;
  }

  short PollSet(std::vector<pollfd>& fds, int fd, short events, int timeoutMs) {
    for (const auto& [wfd, w] : watches)
      if (w.events != 0) fds.push_back({wfd, w.events, 0});
    if (fd >= 0) fds.push_back({fd, events, 0});
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return 0;
    short extra = 0;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (fd >= 0 && &p == &fds.back()) {
        extra = p.revents;
        continue;
      }
      // A handler run earlier in this pass may have dropped or paused the watch.
      auto it = watches.find(p.fd);
      if (it == watches.end() || (it->second.events == 0)) continue;
      auto handler = it->second.onReady;
      (*handler)(p.revents);
    }
    return extra;
  }
};

ThreadQueue& Queue() {
  thread_local ThreadQueue queue;
  return queue;
}

Timer* FindTimer(ThreadQueue& q, HWND wnd, UINT_PTR id) {
  for (Timer& t : q.timers)
    if (t.wnd == wnd && t.id == id) return &t;
  return nullptr;
}

// Moves a fired timer to its next grid point after now: missed periods coalesce.
void AdvanceTimer(Timer& t, DWORD now) {
  DWORD late = now - t.due;
  t.due += (late / t.interval + 1) * t.interval;
}

// A timer goes first only when it fell due strictly before the condition of
// every queued message arose: a stream of notifications cannot starve it
// (each carries a fresh moment), and a message that arose in time is never
// held behind it, even when it waits behind one that arose later.
bool FellDueBeforeAll(const Timer& t, const std::deque<Posted>& posted) {
  return std::all_of(posted.begin(), posted.end(), [&t](const Posted& p) {
    return static_cast<std::int32_t>(t.due - p.arose) < 0;
  });
}

// Tells the I/O sources, once per due time, that timers fell due: what they
// hold now arrived in time for the earliest of them.
void LookAtDueTimers(ThreadQueue& q, DWORD now) {
  std::optional<DWORD> earliest;
  for (Timer& t : q.timers) {
    if (t.dueLooked || TicksUntil(t.due, now) != 0) continue;
    t.dueLooked = true;
    if (!earliest || static_cast<std::int32_t>(t.due - *earliest) < 0) earliest = t.due;
  }
  if (earliest && q.dueLook) {
    TimerDueLook look = q.dueLook;  // held: the look may replace the hook
    look(*earliest);
  }
}

void TakeTimer(Timer& t, MSG& msg, bool remove, DWORD now) {
  msg = MSG{t.wnd, WM_TIMER, t.id, 0};
  if (!remove) return;
  AdvanceTimer(t, now);
  t.dueLooked = false;
}

// Posted messages in posting order, the due timer before them when it fell
// due before any of them arose; then a pending quit; then the timer that fell
// due first.
bool Take(ThreadQueue& q, MSG& msg, bool remove) {
  DWORD now = GetTickCount();
  auto due = q.DueTimer(now);
  if (due) LookAtDueTimers(q, now);
  if (!q.posted.empty()) {
    if (due && FellDueBeforeAll(q.timers[*due], q.posted)) {
      TakeTimer(q.timers[*due], msg, remove, now);
      return true;
    }
    msg = q.posted.front().msg;
    if (remove) q.posted.pop_front();
    return true;
  }
  if (q.quitPending) {
    msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0};
    if (remove) q.quitPending = false;
    return true;
  }
  if (!due) return false;
  TakeTimer(q.timers[*due], msg, remove, now);
  return true;
}

}  // namespace

HWND AllocateHWnd(WndProc proc) {
  HWND wnd = g_nextWindow.fetch_add(1);
  Queue().windows.emplace(wnd, std::make_shared<WndProc>(std::move(proc)));
  return wnd;
}

void DeallocateHWnd(HWND wnd) {
  ThreadQueue& q = Queue();
  if (q.windows.erase(wnd) == 0) return;
  std::erase_if(q.posted, [wnd](const Posted& p) { return p.msg.hwnd == wnd; });
  std::erase_if(q.timers, [wnd](const Timer& t) { return t.wnd == wnd; });
}

BOOL IsWindow(HWND wnd) { return Queue().windows.contains(wnd) ? TRUE : FALSE; }

int LiveWindowCount() { return static_cast<int>(Queue().windows.size()); }

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageArisen(wnd, msg, wParam, lParam, GetTickCount());
}

BOOL PostMessageArisen(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD arose) {
  ThreadQueue& q = Queue();
  if (wnd != 0 && !q.windows.contains(wnd)) return FALSE;
  q.posted.push_back(Posted{MSG{wnd, msg, wParam, lParam}, arose});
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& q = Queue();
  q.quitPending = true;
  q.quitCode = exitCode;
}

BOOL PeekMessage(MSG& msg, UINT removeFlags) {
  ThreadQueue& q = Queue();
  const bool fresh = q.pollIsFresh && q.pollTick == GetTickCount();
  q.pollIsFresh = false;
  // Readiness that arrived meanwhile becomes posted messages first, always
  // before a due timer is weighed: a notification that arose before the
  // timer fell due must be in the queue to be ordered against it.
  if (!fresh && (q.posted.empty() || q.DueTimer(GetTickCount()))) q.Poll(-1, 0, 0);
  return Take(q, msg, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL MessageReady() {
  ThreadQueue& q = Queue();
  return !q.posted.empty() || q.quitPending || q.DueTimer(GetTickCount()) ? TRUE : FALSE;
}

BOOL GetMessage(MSG& msg) {
  while (!PeekMessage(msg, PM_REMOVE)) WaitMessage(-1);
  return msg.message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessage(const MSG& msg) {
  ThreadQueue& q = Queue();
  auto it = q.windows.find(msg.hwnd);
  if (it == q.windows.end()) return 0;
  // Held by value: the procedure may destroy its own window.
  std::shared_ptr<WndProc> proc = it->second;
  TMessage m{msg.message, msg.wParam, msg.lParam, 0};
  (*proc)(m);
  return m.Result;
}

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse) {
  ThreadQueue& q = Queue();
  if (!q.windows.contains(wnd)) return 0;
  DWORD interval = std::max<DWORD>(elapse, 1);
  DWORD due = GetTickCount() + interval;
  if (Timer* t = FindTimer(q, wnd, id)) {
    *t = Timer{wnd, id, interval, due};
  } else {
    q.timers.push_back(Timer{wnd, id, interval, due});
  }
  return id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  auto removed =
      std::erase_if(Queue().timers, [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
  return removed ? TRUE : FALSE;
}

void WatchFd(int fd, short events, FdReady onReady) {
  ThreadQueue& q = Queue();
  q.watches[fd] = Watch{events, std::make_shared<FdReady>(std::move(onReady))};
  q.pollIsFresh = false;
}

void UnwatchFd(int fd) {
  ThreadQueue& q = Queue();
  q.watches.erase(fd);
  q.pollIsFresh = false;
}

short WaitForWork(int fd, short events, int timeoutMs) {
  ThreadQueue& q = Queue();
  if (!q.posted.empty() || q.quitPending) timeoutMs = 0;
  int timerWait = q.NextTimerTimeout(GetTickCount());
  if (timerWait >= 0 && (timeoutMs < 0 || timerWait < timeoutMs)) timeoutMs = timerWait;
  short extra = q.Poll(fd, events, timeoutMs);
  // A message wait is followed at once by the peek it woke for; a blocking
  // call's wait is followed by the call and its handler, which may take time.
  q.pollIsFresh = fd < 0;
  q.pollTick = GetTickCount();
  return extra;
}

void SetTimerDueLook(TimerDueLook look) { Queue().dueLook = std::move(look); }

void WaitMessage(int timeoutMs) { WaitForWork(-1, 0, timeoutMs); }

}  // namespace win
