#include "platform/winsock/internal/Notifications.h"

#include "platform/win/MessageQueue.h"
#include "platform/win/Tick.h"
#include "platform/win/internal/FdWatch.h"
#include "platform/winsock/internal/Descriptor.h"
#include "platform/winsock/internal/ErrnoMap.h"
#include "platform/winsock/internal/PosixSockets.h"
#include "platform/winsock/internal/SocketTable.h"

namespace winsock::detail {
namespace {

// Every notification carries the moment its socket was re-enabled, not the
// moment the loop saw the readiness (which is late when a handler was busy).
void Post(SOCKET s, const SocketEntry& e, long event, int error) {
  win::PostMessageArisen(e.selection.window, e.selection.message, static_cast<win::WPARAM>(s),
                         static_cast<win::LPARAM>(WSAMAKESELECTREPLY(
                             static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(error))),
                         e.armedAt);
}

void ArmNow(SocketEntry& e) {
  e.armedAt = win::GetTickCount();
  e.inTime.clear();
}

// After a recv: while bytes that the socket held in time for a timer remain
// unread, the next FD_READ carries that timer's moment, so they are all read
// before it however many recvs they take (a busy thread loses nothing). What
// came after the look carries the recv's moment and waits behind the timer.
void ArmAfterRecv(SocketEntry& e, int received, bool bytesRemain) {
  if (received > 0) e.bytesRead += static_cast<std::uint64_t>(received);
  while (!e.inTime.empty() && e.inTime.front().readUpTo <= e.bytesRead) e.inTime.pop_front();
  if (!bytesRemain || e.inTime.empty()) {
    ArmNow(e);
    return;
  }
  e.armedAt = e.inTime.front().due;
}

// The queue's first look after timers fell due: a socket whose FD_READ waits
// for its recv keeps what it holds now as arrived in time. Sockets not
// announced yet were just polled: what the poll found is announced already.
void NoteBytesHeldInTime(win::DWORD due) {
  ForEachSocket([due](SOCKET, SocketEntry& e) {
    if (!e.latches.readAnnounced || e.latches.closeSeen) return;
    int held = UnreadBytes(e.fd);
    if (held <= 0) return;
    std::uint64_t mark = e.bytesRead + static_cast<std::uint64_t>(held);
    if (e.inTime.empty() || mark > e.inTime.back().readUpTo) e.inTime.push_back({mark, due});
  });
}

// The queue's hook, set once: the socket table belongs to one thread, whose
// queue is the one that polls the sockets.
void LookAtDueTimersFromHere() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  win::SetTimerDueLook(NoteBytesHeldInTime);
}

// FD_READ and FD_ACCEPT stay off after one is posted until the call that
// takes what they announce.
void PostRead(SOCKET s, SocketEntry& e) {
  Post(s, e, FD_READ, 0);
  e.latches.readAnnounced = true;
}

void PostAccept(SOCKET s, SocketEntry& e) {
  Post(s, e, FD_ACCEPT, 0);
  e.latches.acceptAnnounced = true;
}

void PostClose(SOCKET s, SocketEntry& e, int error) {
  if (e.selection.Wants(FD_CLOSE) && !e.latches.closeSeen) Post(s, e, FD_CLOSE, error);
  e.latches.closeSeen = true;
}

// After a selection or an accept: FD_ACCEPT at once for a peer already waiting.
void PostAcceptIfWaiting(SOCKET s, SocketEntry& e) {
  if (e.selection.Wants(FD_ACCEPT) && (ReadyNow(e.fd, POLLIN) & POLLIN)) PostAccept(s, e);
}

// What the queue polls for: nothing without a selection or while unread bytes
// wait for recv; otherwise one row per phase, narrowed by that phase's latches.
short Interest(const SocketEntry& e) {
  const Selection& selection = e.selection;
  const Latches& latches = e.latches;
  if (!selection.Any() || latches.quietUntilRecv) return 0;
  switch (e.phase) {
    case Phase::Open:  // an unconnected socket polls as hung up: nothing to watch yet
      return 0;
    case Phase::Connecting:  // the outcome, which also ends the wait of other events
      return POLLOUT;
    case Phase::Listening:
      return selection.Wants(FD_ACCEPT) && !latches.acceptAnnounced ? POLLIN : 0;
    case Phase::Connected: {
      if (latches.closeSeen) return 0;
      int bytes = selection.Wants(FD_READ) && !latches.readAnnounced ? POLLIN : 0;
      int end = selection.Wants(FD_CLOSE) ? POLLRDHUP : 0;
      return static_cast<short>(bytes | end);
    }
  }
  return 0;
}

// Turns what poll saw on a connected socket into at most one notification.
// Unread bytes are announced before anything else, also when a hang-up or a
// reset shows with them; FD_CLOSE waits until they are read.
void OnConnectedReady(SOCKET s, SocketEntry& e, short revents) {
  if (HasUnreadBytes(e)) {
    if (e.selection.Wants(FD_READ) && !e.latches.readAnnounced) {
      PostRead(s, e);
    } else {
      e.latches.quietUntilRecv = true;
    }
    return;
  }
  if ((revents & (POLLERR | POLLIN | POLLRDHUP | POLLHUP)) == 0) return;
  int err = TakeSocketError(e);
  PostClose(s, e, err == 0 ? 0 : FromErrno(err));
}

// The outcome of a non-blocking connect. A connection reset before this look
// still was made: its FD_CONNECT succeeds, and the bytes before the reset and
// the reset follow.
void OnConnectOutcome(SOCKET s, SocketEntry& e) {
  int err = TakeSocketError(e);
  bool made = err == 0 || IsBrokenConnection(err);
  e.phase = made ? Phase::Connected : Phase::Open;
  if (e.selection.Wants(FD_CONNECT)) Post(s, e, FD_CONNECT, made ? 0 : FromErrno(err));
}

void OnReady(SOCKET s, short revents) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  switch (e->phase) {
    case Phase::Open:  // never watched
      break;
    case Phase::Connecting:
      OnConnectOutcome(s, *e);
      break;
    case Phase::Listening:
      PostAccept(s, *e);
      break;
    case Phase::Connected:
      OnConnectedReady(s, *e, revents);
      break;
  }
  Rearm(s);
}

}  // namespace

void Rearm(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  short events = Interest(*e);
  if (events == 0) {
    win::UnwatchFd(e->fd);
    return;
  }
  win::WatchFd(e->fd, events, [s](short revents) { OnReady(s, revents); });
}

void RearmFromNow(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  ArmNow(*e);
  Rearm(s);
}

void PostConditionsThatHold(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  LookAtDueTimersFromHere();
  ArmNow(*e);
  Latches& latches = e->latches;
  latches.readAnnounced = latches.acceptAnnounced = latches.quietUntilRecv = false;
  if (e->phase == Phase::Listening) {
    PostAcceptIfWaiting(s, *e);
  } else if (e->phase == Phase::Connected) {
    if (short revents = ReadyNow(e->fd, POLLIN | POLLRDHUP); revents != 0)
      OnConnectedReady(s, *e, revents);
  }
  Rearm(s);
}

void ReenableRead(SOCKET s, int received) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  e->latches.readAnnounced = false;
  e->latches.quietUntilRecv = false;
  bool announce = e->selection.Wants(FD_READ) && !e->latches.closeSeen && HasUnreadBytes(*e);
  ArmAfterRecv(*e, received, announce);
  if (announce) PostRead(s, *e);
  Rearm(s);
}

void ReenableAccept(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  ArmNow(*e);
  e->latches.acceptAnnounced = false;
  PostAcceptIfWaiting(s, *e);
  Rearm(s);
}

void PostConnectOutcome(SOCKET s, int error) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  ArmNow(*e);
  // Only a connect in progress ends here: a second connect on a connection
  // made earlier leaves it made.
  if (e->phase == Phase::Connecting) e->phase = Phase::Open;
  if (e->selection.Wants(FD_CONNECT)) Post(s, *e, FD_CONNECT, error);
  Rearm(s);
}

}  // namespace winsock::detail
